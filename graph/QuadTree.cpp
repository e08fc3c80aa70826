#include "graph/QuadTree.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tollvane {

namespace {

using Vec2 = ForceLayout::Vec2;

int quadrantOf(Vec2 p, const QuadTree::Bounds& b)
{
    const double midX = (b.minX + b.maxX) * 0.5;
    const double midY = (b.minY + b.maxY) * 0.5;
    // A coordinate that is not a number is never below the middle.
    return (p.x < midX ? 0 : 1) | (p.y < midY ? 0 : 2);
}

QuadTree::Bounds quadrantBounds(const QuadTree::Bounds& b, int quadrant)
{
    const double midX = (b.minX + b.maxX) * 0.5;
    const double midY = (b.minY + b.maxY) * 0.5;
    QuadTree::Bounds out = b;
    if (quadrant & 1)
        out.minX = midX;
    else
        out.maxX = midX;
    if (quadrant & 2)
        out.minY = midY;
    else
        out.maxY = midY;
    return out;
}

class TreeBuilder {
public:
    explicit TreeBuilder(QuadTree::Tree& tree)
        : m_tree(tree)
    {
    }

    int newCell(const QuadTree::Bounds& bounds, int depth)
    {
        QuadTree::Cell cell;
        cell.bounds = bounds;
        cell.depth = depth;
        m_tree.cells.push_back(std::move(cell));
        return int(m_tree.cells.size()) - 1;
    }

    void insert(int cell, int body)
    {
        // Indexes, not references: the pool grows while we descend.
        switch (m_tree.cells[size_t(cell)].kind) {
        case QuadTree::Cell::Kind::empty:
            m_tree.cells[size_t(cell)].kind = QuadTree::Cell::Kind::leaf;
            m_tree.cells[size_t(cell)].bodies = {body};
            return;
        case QuadTree::Cell::Kind::leaf:
            if (m_tree.cells[size_t(cell)].bodies.size() == 1 && m_tree.cells[size_t(cell)].depth < QuadTree::maxDepth) {
                const int resident = m_tree.cells[size_t(cell)].bodies.front();
                const QuadTree::Bounds bounds = m_tree.cells[size_t(cell)].bounds;
                const int depth = m_tree.cells[size_t(cell)].depth;
                int children[4];
                for (int q = 0; q < 4; ++q)
                    children[q] = newCell(quadrantBounds(bounds, q), depth + 1);
                QuadTree::Cell& split = m_tree.cells[size_t(cell)];
                split.kind = QuadTree::Cell::Kind::region;
                split.bodies.clear();
                std::copy(std::begin(children), std::end(children), split.children);
                insertIntoQuadrant(cell, resident);
                insertIntoQuadrant(cell, body);
            } else {
                m_tree.cells[size_t(cell)].bodies.push_back(body);
            }
            return;
        case QuadTree::Cell::Kind::region:
            insertIntoQuadrant(cell, body);
            return;
        }
    }

    // Counts, largest charges and mean positions, from the leaves up.
    void aggregate(int index)
    {
        QuadTree::Cell& cell = m_tree.cells[size_t(index)];
        if (cell.kind == QuadTree::Cell::Kind::leaf) {
            Vec2 sum;
            double charge = -INFINITY;
            for (int b : cell.bodies) {
                sum = sum + m_tree.bodies[size_t(b)].position;
                charge = std::max(charge, m_tree.bodies[size_t(b)].charge);
            }
            cell.count = int(cell.bodies.size());
            cell.maxCharge = charge;
            cell.centerOfMass = sum * (1.0 / cell.count);
            return;
        }
        if (cell.kind != QuadTree::Cell::Kind::region)
            return;
        int count = 0;
        double maxCharge = 0;
        Vec2 weighted;
        for (int child : cell.children) {
            aggregate(child);
            const QuadTree::Cell& c = m_tree.cells[size_t(child)];
            if (c.kind == QuadTree::Cell::Kind::empty || c.count <= 0)
                continue;
            count += c.count;
            maxCharge = std::max(maxCharge, c.maxCharge);
            weighted = weighted + c.centerOfMass * double(c.count);
        }
        QuadTree::Cell& done = m_tree.cells[size_t(index)];
        done.count = count;
        done.maxCharge = maxCharge;
        done.centerOfMass = count > 0 ? weighted * (1.0 / count)
                                      : Vec2 {(done.bounds.minX + done.bounds.maxX) * 0.5,
                                            (done.bounds.minY + done.bounds.maxY) * 0.5};
    }

private:
    void insertIntoQuadrant(int cell, int body)
    {
        const int q = quadrantOf(m_tree.bodies[size_t(body)].position, m_tree.cells[size_t(cell)].bounds);
        insert(m_tree.cells[size_t(cell)].children[q], body);
    }

    QuadTree::Tree& m_tree;
};

Vec2 forceFrom(const QuadTree::Tree& tree, int index, const QuadTree::Body& on, double theta, double strength,
    double minDistance)
{
    const QuadTree::Cell& cell = tree.cells[size_t(index)];
    switch (cell.kind) {
    case QuadTree::Cell::Kind::empty:
        return {};
    case QuadTree::Cell::Kind::region: {
        if (cell.count <= 0)
            return {};
        const Vec2 e = cell.centerOfMass - on.position;
        const double dist = e.length();
        const double size = std::max(cell.bounds.maxX - cell.bounds.minX, cell.bounds.maxY - cell.bounds.minY);
        if (dist > minDistance && size / dist < theta) {
            const double magnitude = -(strength * cell.count * std::max(cell.maxCharge, on.charge)) / (dist * dist);
            return e * (1.0 / dist) * magnitude;
        }
        Vec2 sum;
        for (int child : cell.children)
            sum = sum + forceFrom(tree, child, on, theta, strength, minDistance);
        return sum;
    }
    case QuadTree::Cell::Kind::leaf: {
        Vec2 sum;
        for (int b : cell.bodies) {
            const QuadTree::Body& other = tree.bodies[size_t(b)];
            if (other.id == on.id)
                continue;
            const Vec2 d = other.position - on.position;
            double dist = d.length();
            Vec2 u;
            if (dist > minDistance) {
                u = d * (1.0 / dist);
            } else {
                u = QuadTree::positionFallbackDirection(on.position, other.position);
                dist = minDistance;
            }
            sum = sum + u * (-(std::max(on.charge, other.charge) * strength) / (dist * dist));
        }
        return sum;
    }
    }
    return {};
}

} // namespace

QuadTree::Tree QuadTree::build(std::vector<Body> bodies)
{
    Tree tree;
    tree.bodies = std::move(bodies);
    if (tree.bodies.empty())
        return tree;
    Bounds b {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Body& body : tree.bodies) {
        b.minX = std::min(b.minX, body.position.x);
        b.minY = std::min(b.minY, body.position.y);
        b.maxX = std::max(b.maxX, body.position.x);
        b.maxY = std::max(b.maxY, body.position.y);
    }
    // The root cell is never flat.
    if (!(b.maxX - b.minX > 0)) {
        b.minX -= 1;
        b.maxX += 1;
    }
    if (!(b.maxY - b.minY > 0)) {
        b.minY -= 1;
        b.maxY += 1;
    }
    tree.cells.reserve(tree.bodies.size() * 3);
    TreeBuilder builder(tree);
    builder.newCell(b, 0);
    for (int i = 0; i < int(tree.bodies.size()); ++i)
        builder.insert(0, i);
    builder.aggregate(0);
    return tree;
}

ForceLayout::Vec2 QuadTree::force(const Body& on, const Tree& tree, double theta, double strength, double minDistance)
{
    if (tree.empty())
        return {};
    return forceFrom(tree, 0, on, theta, strength, minDistance);
}

ForceLayout::Vec2 QuadTree::positionFallbackDirection(ForceLayout::Vec2 a, ForceLayout::Vec2 b)
{
    const auto bits = [](double v) { return QString::number(std::bit_cast<quint64>(v)); };
    return ForceLayout::hashDirection(
        bits(a.x) + u'|' + bits(a.y) + u'|' + bits(b.x) + u'|' + bits(b.y));
}

} // namespace tollvane
