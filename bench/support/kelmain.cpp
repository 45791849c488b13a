// The main of the benchmarks that link the file layer: the services go in
// first, as in the program.
#include <benchmark/benchmark.h>

#include "kel/app/services.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    installKelServices();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
