// The one main of marrowgate_bench. Besides Google Benchmark's own table it
// prints, for every benchmark named "<group>/<variant>", each variant's CPU
// time relative to the first variant registered in its group. CPU time, as
// the machine is shared and wall time counts the waits for a core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio.h"

namespace {

std::vector<std::string>& Baselines() {
  static std::vector<std::string> baselines;
  return baselines;
}

// A run without a time to compare: one that failed, as Google Benchmark
// before 1.8 (Debian 12's 1.7) says it, or one skipped, for whatever
// reason, as 1.8 on (Debian 13's 1.9) says it.
template <typename Run>
bool WithoutTime(const Run& run) {
  if constexpr (requires { run.error_occurred; }) {
    return run.error_occurred;
  } else {
    return run.skipped != decltype(run.skipped){};
  }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions only the median stands for the benchmark.
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (WithoutTime(run) || !(single || median)) continue;
      const std::string name = run.run_name.str();
      const size_t slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      const std::string group = name.substr(0, slash);
      if (groups_.count(group) == 0) order_.push_back(group);
      const double nanoseconds =
          run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      groups_[group].push_back({name.substr(slash + 1), nanoseconds});
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (order_.empty()) return;
    // Interleaved repetitions report in any order: sort for a stable table.
    std::sort(order_.begin(), order_.end());
    for (auto& [group, entries] : groups_) {
      std::sort(entries.begin(), entries.end(),
                [](const Entry& a, const Entry& b) { return a.variant < b.variant; });
    }
    std::printf("\n%-28s %-18s %12s %8s\n", "group", "variant", "cpu ns", "ratio");
    for (const std::string& group : order_) {
      const std::vector<Entry>& entries = groups_[group];
      const Entry* baseline = &entries.front();
      for (const Entry& entry : entries) {
        const auto& names = Baselines();
        if (std::find(names.begin(), names.end(), entry.variant) != names.end()) {
          baseline = &entry;
          break;
        }
      }
      for (const Entry& entry : entries) {
        std::printf("%-28s %-18s %12.1f %8.2f\n", group.c_str(), entry.variant.c_str(),
                    entry.nanoseconds, entry.nanoseconds / baseline->nanoseconds);
      }
    }
  }

 private:
  struct Entry {
    std::string variant;
    double nanoseconds;
  };
  std::map<std::string, std::vector<Entry>> groups_;
  std::vector<std::string> order_;
};

}  // namespace

void AddRatioBaseline(const std::string& variant) { Baselines().push_back(variant); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
