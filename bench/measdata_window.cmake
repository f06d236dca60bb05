# The measuring-data check on the real GTK widget set; needs a display to run.
if(TARGET platform_gui)
  brisolex_bench(NAME bench_measdata_window SOURCES measdata_window.cpp LIBS measdata platform_gui)
  brisolex_version_resource(bench_measdata_window)
endif()
