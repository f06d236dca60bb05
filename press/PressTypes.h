// The press control unit's shared types: its seven enumerations (each stored as a 32-bit
// value, since the test-parameter block carries some of them on the wire), the link modes
// and the bits of the deferred actions.
#pragma once

#include <cstdint>

enum TDriveBackSTate : std::int32_t { dbsNo = 0, dbsYesSaveStartPos = 1, dbsYes = 2 };
enum TToolsDrivingMode : std::int32_t { tdmCloseUp = 0, tdmCloseDown = 1 };
enum TCrossheadState : std::int32_t { chsHasCrossHead = 0, chsNoCHrossHead = 1 };
enum TCrossheadPossible : std::int32_t { chpIsPossible = 0, chpNotPossible = 1 };
enum TTestControlMode : std::int32_t { tcmControlVRVA = 0, tcmCOntrolVA = 1, tcmManual = 2 };
enum TDriveStatus : std::int32_t { dsStop = 0, dsUp = 1, dsDown = 2 };
enum TTestDriveMode : std::int32_t { tdmManual = 0, tdmOpen = 1, tdmCLose = 2 };

// Which link carries the commands.
constexpr std::int32_t lmNone = 0;
constexpr std::int32_t lmSerial = 1;
constexpr std::int32_t lmUDP = 2;

// Deferred actions; the timer runs them in the order paSendD, paSendCode12, paRefresh,
// which is not the order of their bits.
constexpr std::uint32_t paSendD = 1;
constexpr std::uint32_t paRefresh = 2;
constexpr std::uint32_t paSendCode12 = 4;
