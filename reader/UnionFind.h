#pragma once

// Sets of items joined pair by pair, each set known by its smallest item: the pieces
// of one component or of one line, found from which touch.

#include <numeric>
#include <vector>

class TUnionFind {
public:
    explicit TUnionFind(std::size_t items = 0) : parent_(items) { std::iota(parent_.begin(), parent_.end(), 0); }

    // A new item in a set of its own; returns it.
    int Add()
    {
        parent_.push_back(static_cast<int>(parent_.size()));
        return parent_.back();
    }

    // A new item in the set of an earlier one, no set looked up; returns it.
    int AddTo(int earlier)
    {
        parent_.push_back(earlier);
        return static_cast<int>(parent_.size()) - 1;
    }

    int Root(int item)
    {
        while (parent_[item] != item)
            item = parent_[item] = parent_[parent_[item]];
        return item;
    }

    void Join(int a, int b)
    {
        a = Root(a);
        b = Root(b);
        if (a < b)
            parent_[b] = a;
        else if (b < a)
            parent_[a] = b;
    }

    // Each item's set, the sets numbered 0, 1, ... in the order of their smallest items;
    // `count` receives how many there are. An item's parent is never a later item, so
    // one pass in order finds each item's set at its parent's; with sets as many as a
    // mask's components (a third of its runs), choosing without a branch costs less
    // than the branches mispredicted.
    std::vector<int> SetNumbers(int& count) const
    {
        std::vector<int> numbers(parent_.size());
        count = 0;
        for (std::size_t item = 0; item < parent_.size(); ++item) {
            const bool first = parent_[item] == static_cast<int>(item);
            numbers[item] = first ? count : numbers[parent_[item]];
            count += first;
        }
        return numbers;
    }

private:
    std::vector<int> parent_;  // each item's parent, an earlier item or itself
};
