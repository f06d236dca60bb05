// When the GTK views apply what changed. A change only marks its view; the marked views are
// flushed from one idle source once the handler that made the changes has returned, ahead of
// GTK's own resizing and drawing, so a burst of changes costs one update and nothing of GTK's
// runs inside the handler. A caption that was shown less than kCaptionIntervalMs ago waits for
// the end of that time on the mirror's clock, and then shows the latest text. Captions wait
// together: every caption changed while one waits joins it, and they are shown in one flush,
// so two captions that one handler set never show texts of different handlers. A window shown
// while it was hidden has nothing on screen to redraw: the captions in it are shown at the next
// flush, without a wait, so its first frame shows what the handler that showed it set.
#pragma once

#include <cstdint>

namespace gtkviews {

class ControlView;

// Status lines redraw at most ten times a second; more is lost on the eye.
constexpr std::uint64_t kCaptionIntervalMs = 100;

// Flushes View after the current handler.
void QueueFlush(ControlView& View);
// View's caption changed and is to be shown with the other captions of its burst.
void QueueCaption(ControlView& View);
// Form's window is being shown after it was hidden (or for the first time).
void WindowShown(ControlView& Form);
// Drops View from everything pending; its destructor calls it.
void ForgetView(ControlView& View);
// Flushes every queued view; Force also shows the captions that wait.
void FlushViews(bool Force);

// The mirror's clock, and the number of times it was replaced: a time taken on an earlier
// clock says nothing on the present one.
std::uint64_t MirrorNowMs();
unsigned MirrorClockEpoch();

}  // namespace gtkviews
