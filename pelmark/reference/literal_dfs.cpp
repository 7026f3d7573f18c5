#include "reference/literal_dfs.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace pelmark::reference {
namespace {

struct Walk {
    std::int64_t dBudget = 0, tiliBudget = 0;
    double best = 0;
    std::string bestProps;
    std::string cur;
    std::int64_t visited = 0;

    void dfs(std::int64_t curD, std::int64_t curT) {
        if (curT > tiliBudget || curD > dBudget || std::ranges::count(cur, '2') > 1) return;
        ++visited;
        const double r = calcRate(cur);
        if (r > best + 1e-6 || (std::abs(r - best) < 1e-7 && cur.size() < bestProps.size())) {
            best = r;
            bestProps = cur;
        }
        for (const Item& item : itemTable) {
            cur.push_back(item.key);
            dfs(curD + item.dValue, curT + item.tili);
            cur.pop_back();
        }
    }
};

}  // namespace

MaxRate literalMaxRateAndProps(std::int64_t dBudget, std::int64_t tiliBudget,
                               std::int64_t* visited) {
    Walk walk;
    walk.dBudget = dBudget;
    walk.tiliBudget = tiliBudget;
    walk.dfs(0, 0);
    std::ranges::sort(walk.bestProps);
    if (visited) *visited = walk.visited;
    return {walk.best, walk.bestProps};
}

}  // namespace pelmark::reference
