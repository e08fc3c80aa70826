#pragma once
#include "graph/ForceLayout.h"

#include <QString>
#include <vector>

namespace tollvane {

// The Barnes-Hut approximation of the layout's repulsion: far groups of nodes act as one charged point at their
// mean position, near nodes one by one. The cells live in one pool, built once per step and never changed.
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
    struct Cell {
        enum class Kind { empty, leaf, region };
        Kind kind = Kind::empty;
        Bounds bounds;
        int depth = 0;
        int count = 0; // bodies below
        double maxCharge = 0; // never below 0
        ForceLayout::Vec2 centerOfMass; // the plain mean of the bodies below
        int children[4] = {-1, -1, -1, -1}; // quadrant order: bit 0 set right of the middle, bit 1 below it
        std::vector<int> bodies; // a leaf's, as indexes into Tree::bodies
    };
    // The cells packed for the force walk: what the opening test and a far cell's push read, side by side.
    struct Packed {
        double cx = 0, cy = 0; // centre of mass
        double size2 = 0; // the square of the cell's larger side
        double maxCharge = 0;
        int count = 0;
        int first = -1; // a region's first child in `packed`, its four children in a row; -1 for a leaf
        int leafBegin = 0, leafEnd = 0; // a leaf's bodies in `leafBodies`
    };
    struct Tree {
        std::vector<Body> bodies;
        std::vector<Cell> cells; // cells[0] is the root when there is any body
        std::vector<Packed> packed; // packed[0] is the root
        std::vector<int> leafBodies;
        bool empty() const { return cells.empty(); }
    };

    static constexpr int maxDepth = 32;

    static Tree build(std::vector<Body> bodies);
    static ForceLayout::Vec2 force(const Body& on, const Tree& tree, double theta, double strength, double minDistance);
    // The same for the tree's own body `index`, which it never pushes.
    static ForceLayout::Vec2 forceOnBody(int index, const Tree& tree, double theta, double strength, double minDistance);
    // The direction two coincident bodies part along, from the bit patterns of their positions in this order.
    static ForceLayout::Vec2 positionFallbackDirection(ForceLayout::Vec2 a, ForceLayout::Vec2 b);
};

} // namespace tollvane
