#include "bvh/build.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>

#include "base/check.h"
#include "bvh/box.h"

namespace quorrin::bvh {
namespace {

constexpr int BINS = 16;

// One primitive as the builder moves it: its box and its number. The builder permutes these
// in place rather than an index list into the boxes, so that every pass over a range reads
// memory in order; the primitive numbers end up as the tree's order.
struct Item {
  float lo[3];
  float hi[3];
  std::uint32_t primitive;

  // (min + max) / 2, in f64.
  double centroid(int k) const {
    return (static_cast<double>(lo[k]) + static_cast<double>(hi[k])) / 2;
  }
};

// The bounds of a range: of its primitives' boxes, kept in f32 because the union of f32
// boxes is exact in f32 (so rounding it outwards changes nothing), and of their centroids.
struct Bounds {
  float lo[3] = {INFINITY, INFINITY, INFINITY};
  float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  Box centroids;

  void add(const Item& item) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], item.lo[k]);
      hi[k] = std::max(hi[k], item.hi[k]);
      const double c = item.centroid(k);
      centroids.lo[k] = std::min(centroids.lo[k], c);
      centroids.hi[k] = std::max(centroids.hi[k], c);
    }
  }
  // Surface area, in f64.
  double area() const {
    Box box;
    box.grow(lo, hi);
    return box.area();
  }
};

// Which of 16 bins a centroid falls into along each axis: floor(16 / extent × (centroid −
// centroid minimum)), anything not above 0 (NaN included) in bin 0, anything from 15 up in
// bin 15. An axis without extent puts everything into bin 0.
class Binning {
 public:
  explicit Binning(const Box& centroids) : lo_(centroids.lo) {
    for (int k = 0; k < 3; ++k) scale_[k] = BINS / centroids.extent(k);
  }
  int bin(const Item& item, int k) const {
    const double scaled = scale_[k] * (item.centroid(k) - lo_[k]);
    if (!(scaled > 0)) return 0;
    if (scaled >= BINS - 1) return BINS - 1;
    return static_cast<int>(scaled);
  }

 private:
  std::array<double, 3> lo_;
  std::array<double, 3> scale_;
};

struct Split {
  bool found = false;
  double cost = 0;
  int axis = 0;
  int boundary = 0;  // bins 0 … boundary go left
};

enum class Slot { root, a, b };
struct Target {
  Slot slot;
  std::uint32_t node;
};

// A key whose unsigned order is the total order of the f64 values: NaNs at the ends,
// −0 before +0, negatives before positives.
std::uint64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return bits >> 63 ? ~bits : bits | 1ull << 63;
}

class Builder {
 public:
  Builder(std::span<const float> boxes, unsigned max_leaf, unsigned stack_limit);
  Bounds measure(std::uint32_t first, std::uint32_t end) const;
  void build(std::uint32_t first, std::uint32_t end, int depth, Target target,
             const Bounds& bounds);
  Bvh finish() &&;

 private:
  Split best_split(std::uint32_t first, std::uint32_t end, const Box& centroids) const;
  std::uint32_t bin_split(std::uint32_t first, std::uint32_t end, const Split& split,
                          const Box& centroids, Bounds& left, Bounds& right);
  std::uint32_t median_split(std::uint32_t first, std::uint32_t end, const Box& centroids);
  void link(Target target, std::uint32_t entry, const Bounds& bounds);

  std::vector<Item> items_;
  std::vector<Node> nodes_;  // in pre-order; room for the most that n primitives can need
  unsigned max_leaf_;
  int sah_depth_budget_;
  std::array<float, 6> root_box_{};
  std::uint32_t root_ = NO_NODE;
};

Builder::Builder(std::span<const float> boxes, unsigned max_leaf, unsigned stack_limit)
    : max_leaf_(max_leaf) {
  QUORRIN_CHECK(max_leaf >= 1 && max_leaf <= MAX_LEAF_COUNT);
  const std::size_t n = boxes.size() / 6;
  items_.reserve(n);
  for (std::size_t p = 0; p < n; ++p) {
    const float* box = &boxes[6 * p];
    items_.push_back(Item{{box[0], box[1], box[2]}, {box[3], box[4], box[5]},
                          static_cast<std::uint32_t>(p)});
  }
  sah_depth_budget_ = sah_depth_budget(n, stack_limit);
  nodes_.reserve(std::max<std::size_t>(n, 2) - 1);
}

Bvh Builder::finish() && {
  std::vector<std::uint32_t> order;
  order.reserve(items_.size());
  for (const Item& item : items_) order.push_back(item.primitive);
  return Bvh{std::move(nodes_), std::move(order), root_box_, root_};
}

Bounds Builder::measure(std::uint32_t first, std::uint32_t end) const {
  Bounds bounds;
  for (std::uint32_t i = first; i < end; ++i) bounds.add(items_[i]);
  return bounds;
}

void Builder::build(std::uint32_t first, std::uint32_t end, int depth, Target target,
                    const Bounds& bounds) {
  const std::uint32_t count = end - first;
  if (target.slot == Slot::root) {
    root_box_ = {bounds.lo[0], bounds.lo[1], bounds.lo[2],
                 bounds.hi[0], bounds.hi[1], bounds.hi[2]};
  }

  Split split;
  if (count >= 2 && depth < sah_depth_budget_) split = best_split(first, end, bounds.centroids);
  const double area = bounds.area();
  bool leaf;
  if (split.found && area > 0) {
    // The SAH compares the split (one traversal step) with testing every primitive.
    leaf = count <= max_leaf_ && split.cost / area + 1 >= count;
  } else {
    leaf = count <= 1 || count <= max_leaf_ ||
           (count <= MAX_LEAF_COUNT && depth >= sah_depth_budget_);
  }
  if (leaf) {
    link(target, leaf_entry(count, first), bounds);
    return;
  }

  // The bin split measures both halves as it partitions; a median split measures them after
  Bounds left, right;
  std::uint32_t middle = first;
  if (split.found) middle = bin_split(first, end, split, bounds.centroids, left, right);
  if (middle <= first || middle >= end) {
    middle = median_split(first, end, bounds.centroids);
    left = measure(first, middle);
    right = measure(middle, end);
  }
  const auto f = static_cast<std::uint32_t>(nodes_.size());
  nodes_.emplace_back();
  link(target, f, bounds);
  build(first, middle, depth + 1, Target{Slot::a, f}, left);
  build(middle, end, depth + 1, Target{Slot::b, f}, right);
}

Split Builder::best_split(std::uint32_t first, std::uint32_t end, const Box& centroids) const {
  struct Bin {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    std::uint32_t count = 0;
  };
  if (!(centroids.extent(0) > 0 || centroids.extent(1) > 0 || centroids.extent(2) > 0)) return {};
  std::array<std::array<Bin, BINS>, 3> bins{};
  const Binning binning(centroids);

  // Bin every primitive of the range along all three axes at once
  for (std::uint32_t i = first; i < end; ++i) {
    const Item& item = items_[i];
    for (int k = 0; k < 3; ++k) {
      Bin& bin = bins[k][binning.bin(item, k)];
      bin.count += 1;
      for (int c = 0; c < 3; ++c) {
        bin.lo[c] = std::min(bin.lo[c], item.lo[c]);
        bin.hi[c] = std::max(bin.hi[c], item.hi[c]);
      }
    }
  }

  // Sweep each axis with a centroid extent from both ends; ties keep the lower axis and the
  // higher boundary. Boundaries between the same two non-empty bins split alike and cost the
  // same, so only the highest of them, met first, is a candidate that can win.
  Split best;
  for (int k = 0; k < 3; ++k) {
    if (!(centroids.extent(k) > 0)) continue;
    std::array<const Bin*, BINS> used;
    int m = 0;
    for (const Bin& bin : bins[k]) {
      if (bin.count > 0) used[m++] = &bin;
    }
    std::array<double, BINS> left_area;
    std::array<std::uint32_t, BINS> left_count;
    Box left;
    std::uint32_t count = 0;
    for (int i = 0; i + 1 < m; ++i) {
      left.grow(used[i]->lo, used[i]->hi);
      count += used[i]->count;
      left_count[i] = count;
      left_area[i] = left.area();
    }
    Box right;
    count = 0;
    for (int i = m - 1; i >= 1; --i) {
      right.grow(used[i]->lo, used[i]->hi);
      count += used[i]->count;
      const double cost = left_count[i - 1] * left_area[i - 1] + count * right.area();
      const int boundary = static_cast<int>(used[i] - bins[k].data()) - 1;
      if (!best.found || cost < best.cost) best = Split{true, cost, k, boundary};
    }
  }
  return best;
}

// Partitions the range in place, bins up to the boundary to the front, and measures both
// sides on the way: every primitive is classified exactly once.
std::uint32_t Builder::bin_split(std::uint32_t first, std::uint32_t end, const Split& split,
                                 const Box& centroids, Bounds& left, Bounds& right) {
  const Binning binning(centroids);
  std::int64_t i = first;
  std::int64_t j = static_cast<std::int64_t>(end) - 1;
  while (i <= j) {
    if (binning.bin(items_[i], split.axis) > split.boundary) {
      right.add(items_[i]);
      std::swap(items_[i], items_[j]);
      --j;
    } else {
      left.add(items_[i]);
      ++i;
    }
  }
  return static_cast<std::uint32_t>(i);
}

// Halves the range, sorted along the axis of the largest centroid extent when there is one.
std::uint32_t Builder::median_split(std::uint32_t first, std::uint32_t end,
                                    const Box& centroids) {
  const double ex = centroids.extent(0), ey = centroids.extent(1), ez = centroids.extent(2);
  const int axis = (ez > ex && ez > ey && ez > 0) ? 2 : (ey > ex && ey > 0) ? 1 : 0;
  if (ex > 0 || ey > 0 || ez > 0) {
    auto before = [axis](const Item& p, const Item& q) {
      const std::uint64_t kp = total_order_key(p.centroid(axis));
      const std::uint64_t kq = total_order_key(q.centroid(axis));
      return kp != kq ? kp < kq : p.primitive < q.primitive;
    };
    // The order is total, so any sort gives the same result; ranges often arrive sorted
    // from their parent's median split.
    auto begin = items_.begin() + first, stop = items_.begin() + end;
    if (!std::is_sorted(begin, stop, before)) std::sort(begin, stop, before);
  }
  return first + (end - first) / 2;
}

// Writes an entry with its range's box into a node's child slot, or makes it the root.
void Builder::link(Target target, std::uint32_t entry, const Bounds& bounds) {
  if (target.slot == Slot::root) {
    root_ = entry;
    return;
  }
  const std::array<float, 3> lo{bounds.lo[0], bounds.lo[1], bounds.lo[2]};
  const std::array<float, 3> hi{bounds.hi[0], bounds.hi[1], bounds.hi[2]};
  Node& node = nodes_[target.node];
  if (target.slot == Slot::a) {
    node.a_min = lo;
    node.a_max = hi;
    node.a = entry;
  } else {
    node.b_min = lo;
    node.b_max = hi;
    node.b = entry;
  }
}

}  // namespace

Bvh build(std::span<const float> boxes, unsigned max_leaf, unsigned stack_limit) {
  const auto n = static_cast<std::uint32_t>(boxes.size() / 6);
  if (n == 0) return Bvh{};
  Builder builder(boxes, max_leaf, stack_limit);
  builder.build(0, n, 0, Target{Slot::root, 0}, builder.measure(0, n));
  return std::move(builder).finish();
}

int sah_depth_budget(std::size_t n, unsigned stack_limit) {
  const double halvings = std::ceil(std::log2(std::max(static_cast<double>(n) / 15, 1.0)));
  return static_cast<int>(stack_limit) - 1 - static_cast<int>(halvings);
}

std::vector<float> triangle_boxes(std::span<const float> positions,
                                  std::span<const std::uint32_t> indices) {
  const std::size_t triangles = indices.size() / 3;
  std::vector<float> boxes(6 * triangles);
  for (std::size_t t = 0; t < triangles; ++t) {
    float* box = &boxes[6 * t];
    for (int k = 0; k < 3; ++k) {
      const float p0 = positions[3 * std::size_t{indices[3 * t]} + k];
      const float p1 = positions[3 * std::size_t{indices[3 * t + 1]} + k];
      const float p2 = positions[3 * std::size_t{indices[3 * t + 2]} + k];
      box[k] = std::min({p0, p1, p2});
      box[k + 3] = std::max({p0, p1, p2});
    }
  }
  return boxes;
}

}  // namespace quorrin::bvh
