#pragma once
#include "graph/ForceLayout.h"

#include <QString>
#include <vector>

namespace tollvane {

// The Barnes-Hut approximation of the layout's repulsion: far groups of nodes act as one charged point at their
// mean position, near nodes one by one. A tree is built once per step into flat arrays and never changed.
struct QuadTree {
    struct Body {
        QString id;
        ForceLayout::Vec2 position;
        double charge = 1;
        bool operator==(const Body&) const = default;
    };
    struct Bounds {
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        bool operator==(const Bounds&) const = default;
    };
    // One cell, as the force walk reads it. A region's four children lie side by side in quadrant order (bit 0 set
    // right of the middle, bit 1 below it), each cell's subtree after it, so the leaves run in Z order.
    struct Cell {
        enum class Kind { empty, leaf, region };
        ForceLayout::Vec2 centerOfMass; // the plain mean of the bodies below
        double size2 = 0; // the square of the cell's larger side
        double maxCharge = 0; // a region's is never below 0
        int count = 0; // bodies below
        int first = -1; // a region's first child; -1 for a leaf or an empty cell
        int leafBegin = 0, leafEnd = 0; // a leaf's bodies in `leafBodies`
        Kind kind() const { return first >= 0 ? Kind::region : count > 0 ? Kind::leaf : Kind::empty; }
    };
    // A body as the leaves hold it, beside the index it was given at.
    struct LeafBody {
        double x = 0, y = 0, charge = 1;
        int index = 0;
    };
    struct Tree {
        Bounds bounds; // the root cell's
        std::vector<Cell> cells; // cells[0] is the root when there is any body
        std::vector<LeafBody> leafBodies; // leaf by leaf, in the given order within one leaf
        std::vector<int> slotOf; // a body's place in `leafBodies`, by its index
        std::vector<QString> ids; // by index, when built from bodies with ids
        bool empty() const { return cells.empty(); }
    };

    static constexpr int maxDepth = 32;

    static Tree build(const std::vector<Body>& bodies);
    // The same over plain positions and charges, body i at positions[i]; such a tree holds no ids.
    static Tree build(const std::vector<ForceLayout::Vec2>& positions, const std::vector<double>& charges);
    static ForceLayout::Vec2 force(const Body& on, const Tree& tree, double theta, double strength, double minDistance);
    // The same for the tree's own body `index`, which it never pushes.
    static ForceLayout::Vec2 forceOnBody(int index, const Tree& tree, double theta, double strength, double minDistance);
    // `forceOnBody` for every body, by index: large trees share the bodies out over the shared pool's free threads.
    // Each body's sum is its own, so the result is the same for any number of threads.
    static std::vector<ForceLayout::Vec2> forcesOnBodies(const Tree& tree, double theta, double strength, double minDistance);
    // The direction two coincident bodies part along, from the bit patterns of their positions in this order.
    static ForceLayout::Vec2 positionFallbackDirection(ForceLayout::Vec2 a, ForceLayout::Vec2 b);
};

} // namespace tollvane
