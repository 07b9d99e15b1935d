// One update of the wall with its lock and both flushes to disk, and one pass of a line
// through a substitution list; "make bench", then build-bench/wall_bench.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bench/figure.h"
#include "door/substitute.h"
#include "door/wall.h"
#include "runtime/caller.h"

namespace {

// A scratch folder as the current directory, holding a full wall, for one benchmark.
class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/muralbench.XXXXXX";
    dir_ = mkdtemp(tmpl);
    if (chdir(dir_.c_str()) != 0) std::abort();
    std::ofstream wall("mural.txt", std::ios::binary);
    for (int i = 0; i < 8; ++i) wall << "BENCH CALLER on 1/1/2026 at 0:00 wrote :\r\nline " << i << "\r\n";
  }
  ~Scratch() {
    if (chdir("/tmp") != 0) return;
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) return;
  }

 private:
  std::string dir_;
};

void BM_AddToWall(benchmark::State& state) {
  Scratch scratch;
  CallerInfo.UserName = "BENCH CALLER";
  const ShortString line("A line of ordinary length that a caller leaves on the wall");
  for (auto _ : state) AddToWall(line);
}
BENCHMARK(BM_AddToWall)->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ApplySubstitutions(benchmark::State& state) {
  Scratch scratch;
  {
    std::ofstream jkr("MURAL.JKR", std::ios::binary);
    for (int i = 0; i < state.range(0); ++i) jkr << "word" << i << "\r\nreplacement" << i << "\r\n";
  }
  for (auto _ : state) {
    ShortString line("word1 word2 and some text word3 that a caller typed");
    ApplySubstitutions(line);
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ApplySubstitutions)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench::Result> results = bench::RunBenchmarks(argc, argv);
  if (const bench::Result* r = bench::Find(results, "BM_AddToWall/min_time:0.200/repeats:9_median"))
    bench::Measured("a wall update (lock, write, two syncs, rename)", bench::Format("%.0f us", r->seconds * 1e6));
  return 0;
}

