// A bare data channel between two engines in one process over loopback
// (datachannel_raw.cpp).

#include "bench_main.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    return tazu::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
