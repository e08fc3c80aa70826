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

void pack(QuadTree::Tree& tree)
{
    tree.packed.assign(1, {});
    tree.leafBodies.clear();
    tree.leafBodies.reserve(tree.bodies.size());
    // Breadth first, so that a region's four children sit side by side.
    std::vector<std::pair<int, int>> queue {{0, 0}}; // cell, packed slot
    for (size_t at = 0; at < queue.size(); ++at) {
        const QuadTree::Cell& cell = tree.cells[size_t(queue[at].first)];
        QuadTree::Packed p;
        p.cx = cell.centerOfMass.x;
        p.cy = cell.centerOfMass.y;
        const double size = std::max(cell.bounds.maxX - cell.bounds.minX, cell.bounds.maxY - cell.bounds.minY);
        p.size2 = size * size;
        p.maxCharge = cell.maxCharge;
        p.count = cell.kind == QuadTree::Cell::Kind::empty ? 0 : cell.count;
        if (cell.kind == QuadTree::Cell::Kind::region) {
            p.first = int(tree.packed.size());
            for (int child : cell.children) {
                queue.push_back({child, int(tree.packed.size())});
                tree.packed.push_back({});
            }
        } else if (cell.kind == QuadTree::Cell::Kind::leaf) {
            p.leafBegin = int(tree.leafBodies.size());
            tree.leafBodies.insert(tree.leafBodies.end(), cell.bodies.begin(), cell.bodies.end());
            p.leafEnd = int(tree.leafBodies.size());
        }
        tree.packed[size_t(queue[at].second)] = p;
    }
}

// The walk over the packed cells, without recursion; `self` is the body's own index, or -1 for a body from outside
// (then bodies of the same id are skipped).
Vec2 packedForce(const QuadTree::Tree& tree, const QuadTree::Body& on, int self, double theta, double strength,
    double minDistance)
{
    Vec2 sum;
    const double theta2 = theta * theta;
    int stack[4 * (QuadTree::maxDepth + 2)];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const QuadTree::Packed& cell = tree.packed[size_t(stack[--top])];
        if (cell.count <= 0)
            continue;
        if (cell.first >= 0) {
            const double ex = cell.cx - on.position.x, ey = cell.cy - on.position.y;
            const double dist2 = ex * ex + ey * ey;
            // size / dist < theta, without the root while the cell is opened.
            if (dist2 > minDistance * minDistance && cell.size2 < theta2 * dist2) {
                const double dist = std::sqrt(dist2);
                if (dist > minDistance) {
                    const double magnitude = -(strength * cell.count * std::max(cell.maxCharge, on.charge)) / dist2;
                    sum.x += ex / dist * magnitude;
                    sum.y += ey / dist * magnitude;
                    continue;
                }
            }
            for (int q = 3; q >= 0; --q)
                stack[top++] = cell.first + q;
            continue;
        }
        for (int i = cell.leafBegin; i < cell.leafEnd; ++i) {
            const int b = tree.leafBodies[size_t(i)];
            const QuadTree::Body& other = tree.bodies[size_t(b)];
            if (self >= 0 ? b == self : other.id == on.id)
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
    }
    return sum;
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
    pack(tree);
    return tree;
}

ForceLayout::Vec2 QuadTree::force(const Body& on, const Tree& tree, double theta, double strength, double minDistance)
{
    if (tree.empty())
        return {};
    return packedForce(tree, on, -1, theta, strength, minDistance);
}

ForceLayout::Vec2 QuadTree::forceOnBody(int index, const Tree& tree, double theta, double strength, double minDistance)
{
    if (tree.empty())
        return {};
    return packedForce(tree, tree.bodies[size_t(index)], index, theta, strength, minDistance);
}

ForceLayout::Vec2 QuadTree::positionFallbackDirection(ForceLayout::Vec2 a, ForceLayout::Vec2 b)
{
    const auto bits = [](double v) { return QString::number(std::bit_cast<quint64>(v)); };
    return ForceLayout::hashDirection(
        bits(a.x) + u'|' + bits(a.y) + u'|' + bits(b.x) + u'|' + bits(b.y));
}

} // namespace tollvane
