#include "graph/QuadTree.h"

#include "foundation/MainThread.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <latch>

namespace tollvane {

namespace {

using Vec2 = ForceLayout::Vec2;

int quadTreeQuadrantOf(double x, double y, const QuadTree::Bounds& b)
{
    const double midX = (b.minX + b.maxX) * 0.5;
    const double midY = (b.minY + b.maxY) * 0.5;
    // A coordinate that is not a number is never below the middle.
    return (x < midX ? 0 : 1) | (y < midY ? 0 : 2);
}

QuadTree::Bounds quadTreeQuadrantBounds(const QuadTree::Bounds& b, int quadrant)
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

// Splitting top down gives the tree that inserting the bodies one by one gives: a cell of two or more bodies above
// the depth limit is a region, one of a single body a leaf, and a stable split keeps the given order inside each
// leaf. `at(i)` is body i's position and charge.
template<typename At> QuadTree::Tree buildQuadTree(int n, At at)
{
    QuadTree::Tree tree;
    if (n <= 0)
        return tree;
    QuadTree::Bounds b {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int i = 0; i < n; ++i) {
        const Vec2 p = at(i).first;
        b.minX = std::min(b.minX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxX = std::max(b.maxX, p.x);
        b.maxY = std::max(b.maxY, p.y);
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
    tree.bounds = b;

    std::vector<int> order(static_cast<size_t>(n)), scratch(static_cast<size_t>(n));
    std::vector<uint8_t> quadrant(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = i;
    tree.cells.reserve(size_t(n) * 3);
    tree.leafBodies.reserve(size_t(n));
    tree.slotOf.assign(size_t(n), 0);
    tree.cells.emplace_back();

    struct Pending {
        int cell, begin, end, depth;
        QuadTree::Bounds bounds;
    };
    std::vector<Pending> pending {{0, 0, n, 0, b}};
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        const int count = p.end - p.begin;
        if (count == 0)
            continue;
        if (count == 1 || p.depth >= QuadTree::maxDepth) {
            QuadTree::Cell& leaf = tree.cells[size_t(p.cell)];
            leaf.count = count;
            leaf.leafBegin = int(tree.leafBodies.size());
            Vec2 sum;
            double charge = -INFINITY;
            for (int k = p.begin; k < p.end; ++k) {
                const int i = order[size_t(k)];
                const auto [position, bodyCharge] = at(i);
                tree.slotOf[size_t(i)] = int(tree.leafBodies.size());
                tree.leafBodies.push_back({position.x, position.y, bodyCharge, i});
                sum = sum + position;
                charge = std::max(charge, bodyCharge);
            }
            leaf.leafEnd = int(tree.leafBodies.size());
            leaf.maxCharge = charge;
            leaf.centerOfMass = sum * (1.0 / count);
            continue;
        }
        int sizes[4] = {0, 0, 0, 0};
        for (int k = p.begin; k < p.end; ++k) {
            const Vec2 position = at(order[size_t(k)]).first;
            const int q = quadTreeQuadrantOf(position.x, position.y, p.bounds);
            quadrant[size_t(k)] = uint8_t(q);
            ++sizes[q];
        }
        int starts[4];
        starts[0] = p.begin;
        for (int q = 1; q < 4; ++q)
            starts[q] = starts[q - 1] + sizes[q - 1];
        int fill[4] = {starts[0], starts[1], starts[2], starts[3]};
        for (int k = p.begin; k < p.end; ++k)
            scratch[size_t(fill[quadrant[size_t(k)]]++)] = order[size_t(k)];
        std::copy(scratch.begin() + p.begin, scratch.begin() + p.end, order.begin() + p.begin);

        const int first = int(tree.cells.size());
        tree.cells.resize(tree.cells.size() + 4);
        QuadTree::Cell& region = tree.cells[size_t(p.cell)];
        region.first = first;
        region.count = count;
        const double size = std::max(p.bounds.maxX - p.bounds.minX, p.bounds.maxY - p.bounds.minY);
        region.size2 = size * size;
        // The last quadrant goes on the stack first, so that the first one's subtree is laid out first.
        for (int q = 3; q >= 0; --q)
            pending.push_back({first + q, starts[q], starts[q] + sizes[q], p.depth + 1, quadTreeQuadrantBounds(p.bounds, q)});
    }

    // Every child lies after its region, so one pass from the back aggregates the leaves up.
    for (size_t c = tree.cells.size(); c-- > 0;) {
        QuadTree::Cell& region = tree.cells[c];
        if (region.first < 0)
            continue;
        double maxCharge = 0;
        Vec2 weighted;
        for (int q = 0; q < 4; ++q) {
            const QuadTree::Cell& child = tree.cells[size_t(region.first + q)];
            if (child.count <= 0)
                continue;
            maxCharge = std::max(maxCharge, child.maxCharge);
            weighted = weighted + child.centerOfMass * double(child.count);
        }
        // A region holds two bodies at least.
        region.maxCharge = maxCharge;
        region.centerOfMass = weighted * (1.0 / region.count);
    }
    return tree;
}

// The force on one body at (x, y) of `charge`, the cells walked depth first in quadrant order with a stack of our
// own; `skip` says which leaf bodies are the body itself.
template<typename Skip>
Vec2 quadTreeWalk(const QuadTree::Tree& tree, Vec2 at, double charge, double theta, double strength,
    double minDistance, Skip skip)
{
    Vec2 sum;
    const double theta2 = theta * theta;
    const double minDistance2 = minDistance * minDistance;
    const QuadTree::Cell* cells = tree.cells.data();
    const QuadTree::LeafBody* leafBodies = tree.leafBodies.data();
    int stack[4 * (QuadTree::maxDepth + 2)];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const QuadTree::Cell& cell = cells[stack[--top]];
        if (cell.first >= 0) {
            const double ex = cell.centerOfMass.x - at.x, ey = cell.centerOfMass.y - at.y;
            const double dist2 = ex * ex + ey * ey;
            // size / dist < theta, without the root while the cell is opened.
            if (dist2 > minDistance2 && cell.size2 < theta2 * dist2) {
                const double dist = std::sqrt(dist2);
                if (dist > minDistance) {
                    const double magnitude = -(strength * cell.count * std::max(cell.maxCharge, charge)) / dist2;
                    sum.x += ex / dist * magnitude;
                    sum.y += ey / dist * magnitude;
                    continue;
                }
            }
            for (int q = 3; q >= 0; --q) {
                if (cells[cell.first + q].count > 0)
                    stack[top++] = cell.first + q;
            }
            continue;
        }
        for (int i = cell.leafBegin; i < cell.leafEnd; ++i) {
            const QuadTree::LeafBody& other = leafBodies[i];
            if (skip(other))
                continue;
            const Vec2 d {other.x - at.x, other.y - at.y};
            // Vec2::length, spelled out so that the sum stays in registers.
            double dist = std::sqrt(d.x * d.x + d.y * d.y);
            Vec2 u;
            if (dist > minDistance) {
                u = d * (1.0 / dist);
            } else {
                u = QuadTree::positionFallbackDirection(at, {other.x, other.y});
                dist = minDistance;
            }
            sum = sum + u * (-(std::max(charge, other.charge) * strength) / (dist * dist));
        }
    }
    return sum;
}

// Runs `part` over [0, total) in chunks, on this thread and on as many of the shared pool's threads as are free;
// returns once every chunk is done. Off the main thread one core stays with the main thread, so that a settle run's
// steps never take the interface's core.
template<typename Part> void quadTreeShareOut(int total, int chunk, const Part& part)
{
    const int chunks = (total + chunk - 1) / chunk;
    std::atomic<int> next {0};
    const auto drain = [&] {
        for (int c = next.fetch_add(1, std::memory_order_relaxed); c < chunks;
             c = next.fetch_add(1, std::memory_order_relaxed))
            part(c * chunk, std::min(total, (c + 1) * chunk));
    };
    const int cores = QThread::idealThreadCount() - (MainThread::isMain() ? 0 : 1);
    const int helpers = std::max(0, std::min(chunks, cores) - 1);
    std::latch finished(helpers);
    for (int h = 0; h < helpers; ++h) {
        // A pool busy to the last thread leaves the chunks to the threads that did start.
        if (!QThreadPool::globalInstance()->tryStart([&] {
                drain();
                finished.count_down();
            }))
            finished.count_down();
    }
    drain();
    finished.wait();
}

constexpr int kQuadTreeBodiesPerChunk = 256;
constexpr int kQuadTreePooledFromBodies = 2048;

} // namespace

QuadTree::Tree QuadTree::build(const std::vector<Body>& bodies)
{
    Tree tree = buildQuadTree(int(bodies.size()), [&](int i) {
        return std::pair<Vec2, double>(bodies[size_t(i)].position, bodies[size_t(i)].charge);
    });
    tree.ids.reserve(bodies.size());
    for (const Body& body : bodies)
        tree.ids.push_back(body.id);
    return tree;
}

QuadTree::Tree QuadTree::build(const std::vector<ForceLayout::Vec2>& positions, const std::vector<double>& charges)
{
    return buildQuadTree(int(positions.size()),
        [&](int i) { return std::pair<Vec2, double>(positions[size_t(i)], charges[size_t(i)]); });
}

ForceLayout::Vec2 QuadTree::force(const Body& on, const Tree& tree, double theta, double strength, double minDistance)
{
    if (tree.empty())
        return {};
    // Bodies of the same id are the body itself; a tree without ids has none.
    if (tree.ids.empty())
        return quadTreeWalk(tree, on.position, on.charge, theta, strength, minDistance, [](const LeafBody&) { return false; });
    return quadTreeWalk(tree, on.position, on.charge, theta, strength, minDistance,
        [&](const LeafBody& other) { return tree.ids[size_t(other.index)] == on.id; });
}

ForceLayout::Vec2 QuadTree::forceOnBody(int index, const Tree& tree, double theta, double strength, double minDistance)
{
    if (tree.empty())
        return {};
    const LeafBody& self = tree.leafBodies[size_t(tree.slotOf[size_t(index)])];
    return quadTreeWalk(tree, {self.x, self.y}, self.charge, theta, strength, minDistance,
        [index](const LeafBody& other) { return other.index == index; });
}

std::vector<ForceLayout::Vec2> QuadTree::forcesOnBodies(
    const Tree& tree, double theta, double strength, double minDistance)
{
    std::vector<Vec2> out(tree.leafBodies.size());
    // Bodies in leaf order: neighbours in a chunk walk much the same cells.
    const auto part = [&](int begin, int end) {
        for (int s = begin; s < end; ++s) {
            const LeafBody& self = tree.leafBodies[size_t(s)];
            const int index = self.index;
            out[size_t(index)] = quadTreeWalk(tree, {self.x, self.y}, self.charge, theta, strength, minDistance,
                [index](const LeafBody& other) { return other.index == index; });
        }
    };
    const int total = int(tree.leafBodies.size());
    if (total < kQuadTreePooledFromBodies)
        part(0, total);
    else
        quadTreeShareOut(total, kQuadTreeBodiesPerChunk, part);
    return out;
}

ForceLayout::Vec2 QuadTree::positionFallbackDirection(ForceLayout::Vec2 a, ForceLayout::Vec2 b)
{
    const auto bits = [](double v) { return QString::number(std::bit_cast<quint64>(v)); };
    return ForceLayout::hashDirection(
        bits(a.x) + u'|' + bits(a.y) + u'|' + bits(b.x) + u'|' + bits(b.y));
}

} // namespace tollvane
