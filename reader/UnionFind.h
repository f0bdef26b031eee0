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

private:
    std::vector<int> parent_;
};
