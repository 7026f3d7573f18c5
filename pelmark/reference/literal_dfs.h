#pragma once

#include <cstdint>

#include "dfs.h"

namespace pelmark::reference {

// The exhaustive walk over every ordered key sequence within the budgets, kept only to check the
// fast search against and to measure it by. `visited` counts the sequences it looked at.
MaxRate literalMaxRateAndProps(std::int64_t dBudget, std::int64_t tiliBudget,
                               std::int64_t* visited = nullptr);

}  // namespace pelmark::reference
