// Ratios in the closing table of marrowgate_bench: a benchmark named
// "<group>/<variant>" is compared with the baseline variant of its group.
#pragma once

#include <string>

// Makes `variant` the baseline of every group that has it; groups without a
// baseline are compared with the variant reported first.
void AddRatioBaseline(const std::string& variant);
