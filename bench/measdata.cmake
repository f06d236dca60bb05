brisolex_bench(NAME bench_measdata SOURCES measdata.cpp LIBS measdata)
