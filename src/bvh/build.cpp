#include "bvh/build.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "base/check.h"
#include "bvh/box.h"

namespace quorrin::bvh {
namespace {

constexpr int BINS = 16;

// Four floats, or two doubles, in one register; the loops below work on whole boxes at once.
using Float4 = float __attribute__((vector_size(16)));
using Double2 = double __attribute__((vector_size(16)));

constexpr float INF = INFINITY;

// Lane by lane, as std::min (a < b ? a : b) and std::max (b < a ? a : b) with a the new value:
// a NaN never replaces what is there.
Float4 lower(Float4 a, Float4 b) { return a < b ? a : b; }
Float4 upper(Float4 a, Float4 b) { return b < a ? a : b; }
Double2 lower(Double2 a, Double2 b) { return a < b ? a : b; }
Double2 upper(Double2 a, Double2 b) { return b < a ? a : b; }

// One primitive as the builder moves it: its box and its number. The builder permutes these
// in place rather than an index list into the boxes, so that every pass over a range reads
// memory in order; the primitive numbers end up as the tree's order. 32 bytes, so that each
// corner loads as one Float4 (whose fourth lane is the number or the bins: never used).
struct Item {
  float lo[3];
  std::uint32_t primitive;
  float hi[3];
  std::uint8_t bins[4];  // its bin along each axis, from the last binning of its range

  Float4 lo4() const {
    Float4 v;
    std::memcpy(&v, reinterpret_cast<const char*>(this), 16);
    return v;
  }
  Float4 hi4() const {
    Float4 v;
    std::memcpy(&v, reinterpret_cast<const char*>(this) + 16, 16);
    return v;
  }
  double centroid(int k) const {
    return (static_cast<double>(lo[k]) + static_cast<double>(hi[k])) / 2;
  }
};
static_assert(sizeof(Item) == 32);

// A box's centroid, (min + max) / 2 in f64: x and y, then z (twice).
void centroid(Float4 lo, Float4 hi, Double2& xy, Double2& zz) {
  xy = (Double2{lo[0], lo[1]} + Double2{hi[0], hi[1]}) / 2;
  zz = (Double2{lo[2], lo[2]} + Double2{hi[2], hi[2]}) / 2;
}

// The bounds of a range: of its primitives' boxes, kept in f32 because the union of f32
// boxes is exact in f32 (so rounding it outwards changes nothing), and of their centroids.
struct Bounds {
  Float4 lo = {INF, INF, INF, INF};
  Float4 hi = {-INF, -INF, -INF, -INF};
  Double2 centroid_lo_xy = {Box::INF, Box::INF}, centroid_lo_zz = {Box::INF, Box::INF};
  Double2 centroid_hi_xy = {-Box::INF, -Box::INF}, centroid_hi_zz = {-Box::INF, -Box::INF};

  void add(const Item& item) {
    const Float4 item_lo = item.lo4(), item_hi = item.hi4();
    lo = lower(item_lo, lo);
    hi = upper(item_hi, hi);
    Double2 xy, zz;
    centroid(item_lo, item_hi, xy, zz);
    centroid_lo_xy = lower(xy, centroid_lo_xy);
    centroid_lo_zz = lower(zz, centroid_lo_zz);
    centroid_hi_xy = upper(xy, centroid_hi_xy);
    centroid_hi_zz = upper(zz, centroid_hi_zz);
  }
  void add(const Bounds& other) {
    lo = lower(other.lo, lo);
    hi = upper(other.hi, hi);
    centroid_lo_xy = lower(other.centroid_lo_xy, centroid_lo_xy);
    centroid_lo_zz = lower(other.centroid_lo_zz, centroid_lo_zz);
    centroid_hi_xy = upper(other.centroid_hi_xy, centroid_hi_xy);
    centroid_hi_zz = upper(other.centroid_hi_zz, centroid_hi_zz);
  }
  Box centroids() const {
    Box box;
    box.lo = {centroid_lo_xy[0], centroid_lo_xy[1], centroid_lo_zz[0]};
    box.hi = {centroid_hi_xy[0], centroid_hi_xy[1], centroid_hi_zz[0]};
    return box;
  }
  // Surface area, in f64.
  double area() const { return area_of(lo, hi); }

  static double area_of(Float4 lo, Float4 hi) {
    Box box;
    box.lo = {lo[0], lo[1], lo[2]};
    box.hi = {hi[0], hi[1], hi[2]};
    return box.area();
  }
};

// Which of 16 bins a centroid falls into along each axis: floor(16 / extent × (centroid −
// centroid minimum)), anything not above 0 (NaN included) in bin 0, anything from 15 up in
// bin 15. An axis without extent puts everything into bin 0.
class Binning {
 public:
  explicit Binning(const Box& centroids)
      : lo_xy_{centroids.lo[0], centroids.lo[1]}, lo_zz_{centroids.lo[2], centroids.lo[2]} {
    scale_xy_ = Double2{BINS, BINS} / Double2{centroids.extent(0), centroids.extent(1)};
    scale_zz_ = Double2{BINS, BINS} / Double2{centroids.extent(2), centroids.extent(2)};
  }
  // The bins along x, y and z of a box.
  std::array<int, 3> bin(Float4 lo, Float4 hi) const {
    Double2 xy, zz;
    centroid(lo, hi, xy, zz);
    const Double2 bin_xy = clamp(scale_xy_ * (xy - lo_xy_));
    const Double2 bin_zz = clamp(scale_zz_ * (zz - lo_zz_));
    return {static_cast<int>(bin_xy[0]), static_cast<int>(bin_xy[1]), static_cast<int>(bin_zz[0])};
  }

 private:
  static Double2 clamp(Double2 scaled) {
    const Double2 zero = {0, 0}, last = {BINS - 1, BINS - 1};
    const Double2 above = scaled > zero ? scaled : zero;  // NaN too goes to bin 0
    return above >= last ? last : above;
  }
  Double2 lo_xy_, lo_zz_;
  Double2 scale_xy_, scale_zz_;
};

struct Split {
  bool found = false;
  double cost = 0;
  int axis = 0;
  int boundary = 0;  // bins 0 … boundary go left
};

// Asks the kernel for 2 MiB pages in a large buffer not yet written: a large tree touches
// tens of megabytes, and taking them 4 KiB at a time costs a fifth of the build.
template <class T>
void prefer_huge_pages(const std::vector<T>& reserved) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t HUGE_PAGE = 2 << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(reserved.data());
  const std::uintptr_t first = (begin + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  const std::uintptr_t end = (begin + reserved.capacity() * sizeof(T)) / HUGE_PAGE * HUGE_PAGE;
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)reserved;
#endif
}

// Ranges of at least this many primitives near the root are shared out between threads.
constexpr std::uint32_t PARALLEL_MIN = 4096;

// A key whose unsigned order is the total order of the f64 values: NaNs at the ends,
// −0 before +0, negatives before positives.
std::uint64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return bits >> 63 ? ~bits : bits | 1ull << 63;
}

// Writes both children's entries and boxes into their parent.
void link(Node& node, std::uint32_t a, const Bounds& a_bounds, std::uint32_t b,
          const Bounds& b_bounds) {
  node.a_min = {a_bounds.lo[0], a_bounds.lo[1], a_bounds.lo[2]};
  node.a_max = {a_bounds.hi[0], a_bounds.hi[1], a_bounds.hi[2]};
  node.a = a;
  node.b_min = {b_bounds.lo[0], b_bounds.lo[1], b_bounds.lo[2]};
  node.b_max = {b_bounds.hi[0], b_bounds.hi[1], b_bounds.hi[2]};
  node.b = b;
}

// Runs `other` on a thread of its own while this thread runs `here`; both on this thread,
// one after the other, when no thread can be had.
template <class Here, class Other>
void run_both(Here here, Other other) {
  std::thread thread;
  try {
    thread = std::thread(other);
  } catch (const std::system_error&) {
    here();
    other();
    return;
  }
  here();
  thread.join();
}

class Builder {
 public:
  Builder(std::span<const float> boxes, unsigned max_leaf, unsigned stack_limit, unsigned threads);
  Bounds measure(std::uint32_t first, std::uint32_t end, int depth) const;
  // Builds the range's subtree, appending its inner nodes to `nodes` in pre-order, and
  // returns its entry (local to `nodes`).
  std::uint32_t build(std::uint32_t first, std::uint32_t end, int depth, const Bounds& bounds,
                      std::vector<Node>& nodes);
  Bvh finish(std::vector<Node> nodes, std::uint32_t root, const Bounds& bounds) &&;

 private:
  // Also notes each primitive's bins in it, for the partition that follows.
  Split best_split(std::uint32_t first, std::uint32_t end, const Box& centroids, int depth);
  std::uint32_t bin_split(std::uint32_t first, std::uint32_t end, const Split& split, int depth,
                          Bounds& left, Bounds& right);
  // Whether a range at this depth is worth sharing out: threads would idle otherwise.
  bool share(std::uint32_t first, std::uint32_t end, int depth) const {
    return depth < binning_depth_ && end - first >= PARALLEL_MIN;
  }
  std::uint32_t median_split(std::uint32_t first, std::uint32_t end, const Box& centroids);
  std::uint32_t split_in_parallel(std::uint32_t first, std::uint32_t middle, std::uint32_t end,
                                  int depth, const Bounds& left, const Bounds& right,
                                  std::vector<Node>& nodes);

  std::vector<Item> items_;
  unsigned max_leaf_;
  int sah_depth_budget_;
  // Depths above which subtrees are handed to other threads, and above which one range's
  // binning is: enough subtrees for every thread, and binning where threads would idle.
  int parallel_depth_ = 0;
  int binning_depth_ = 0;
};

Builder::Builder(std::span<const float> boxes, unsigned max_leaf, unsigned stack_limit,
                 unsigned threads)
    : max_leaf_(max_leaf) {
  QUORRIN_CHECK(max_leaf >= 1 && max_leaf <= MAX_LEAF_COUNT);
  const std::size_t n = boxes.size() / 6;
  items_.reserve(n);
  prefer_huge_pages(items_);
  for (std::size_t p = 0; p < n; ++p) {
    const float* box = &boxes[6 * p];
    items_.push_back(Item{
        {box[0], box[1], box[2]}, static_cast<std::uint32_t>(p), {box[3], box[4], box[5]}, {}});
  }
  sah_depth_budget_ = sah_depth_budget(n, stack_limit);
  if (threads > 1) {
    binning_depth_ = std::bit_width(threads) - 1;
    parallel_depth_ = binning_depth_ + 2;
  }
}

Bvh Builder::finish(std::vector<Node> nodes, std::uint32_t root, const Bounds& bounds) && {
  std::vector<std::uint32_t> order;
  order.reserve(items_.size());
  for (const Item& item : items_) order.push_back(item.primitive);
  const std::array<float, 6> root_box{bounds.lo[0], bounds.lo[1], bounds.lo[2],
                                      bounds.hi[0], bounds.hi[1], bounds.hi[2]};
  return Bvh{std::move(nodes), std::move(order), root_box, root};
}

Bounds Builder::measure(std::uint32_t first, std::uint32_t end, int depth) const {
  Bounds bounds;
  if (share(first, end, depth)) {
    // Minimums and maximums do not depend on the order in which they are taken.
    const std::uint32_t middle = first + (end - first) / 2;
    Bounds other;
    run_both([&] { bounds = measure(first, middle, depth + 1); },
             [&] { other = measure(middle, end, depth + 1); });
    bounds.add(other);
    return bounds;
  }
  for (std::uint32_t i = first; i < end; ++i) bounds.add(items_[i]);
  return bounds;
}

std::uint32_t Builder::build(std::uint32_t first, std::uint32_t end, int depth,
                             const Bounds& bounds, std::vector<Node>& nodes) {
  const std::uint32_t count = end - first;
  Split split;
  if (count >= 2 && depth < sah_depth_budget_) {
    split = best_split(first, end, bounds.centroids(), depth);
  }
  const double area = bounds.area();
  bool leaf;
  if (split.found && area > 0) {
    // The SAH compares the split (one traversal step) with testing every primitive.
    leaf = count <= max_leaf_ && split.cost / area + 1 >= count;
  } else {
    leaf =
        count <= 1 || count <= max_leaf_ || (count <= MAX_LEAF_COUNT && depth >= sah_depth_budget_);
  }
  if (leaf) return leaf_entry(count, first);

  // The bin split measures both halves as it partitions; a median split measures them after
  Bounds left, right;
  std::uint32_t middle = first;
  if (split.found) middle = bin_split(first, end, split, depth, left, right);
  if (middle <= first || middle >= end) {
    middle = median_split(first, end, bounds.centroids());
    left = measure(first, middle, depth);
    right = measure(middle, end, depth);
  }
  if (depth < parallel_depth_ && count >= PARALLEL_MIN) {
    return split_in_parallel(first, middle, end, depth, left, right, nodes);
  }
  // Nodes are numbered in pre-order: this one, then all of child a's, then child b's.
  const auto f = static_cast<std::uint32_t>(nodes.size());
  nodes.emplace_back();
  const std::uint32_t a = build(first, middle, depth + 1, left, nodes);
  const std::uint32_t b = build(middle, end, depth + 1, right, nodes);
  link(nodes[f], a, left, b, right);
  return f;
}

// The same subtree as the two recursive calls make: child a on this thread straight into
// `nodes`, child b on another thread into a list of its own, appended once both are done.
std::uint32_t Builder::split_in_parallel(std::uint32_t first, std::uint32_t middle,
                                         std::uint32_t end, int depth, const Bounds& left,
                                         const Bounds& right, std::vector<Node>& nodes) {
  const auto f = static_cast<std::uint32_t>(nodes.size());
  nodes.emplace_back();
  std::vector<Node> b_nodes;
  b_nodes.reserve(end - middle - 1);  // the most that its primitives can need
  prefer_huge_pages(b_nodes);
  std::uint32_t a = 0, b = 0;
  run_both([&] { a = build(first, middle, depth + 1, left, nodes); },
           [&] { b = build(middle, end, depth + 1, right, b_nodes); });
  const auto base = static_cast<std::uint32_t>(nodes.size());
  for (Node& node : b_nodes) {
    node.a = rebase(node.a, base, 0);
    node.b = rebase(node.b, base, 0);
  }
  nodes.insert(nodes.end(), b_nodes.begin(), b_nodes.end());
  link(nodes[f], a, left, rebase(b, base, 0), right);
  return f;
}

// The primitives of one bin: their count and the union of their boxes.
struct Bin {
  Float4 lo = {INF, INF, INF, INF};
  Float4 hi = {-INF, -INF, -INF, -INF};
  std::uint32_t count = 0;

  void add(const Bin& other) {
    lo = lower(other.lo, lo);
    hi = upper(other.hi, hi);
    count += other.count;
  }
};
using Bins = std::array<std::array<Bin, BINS>, 3>;

void merge(Bins& bins, const Bins& other) {
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < BINS; ++i) bins[k][i].add(other[k][i]);
  }
}

// Bins one primitive along all three axes at once, noting its bins in it (after reading its
// box: a read that overlaps a write just made waits for it).
[[gnu::always_inline]] inline void bin_item(Item& item, const Binning& binning, Bins& bins) {
  const Float4 lo = item.lo4(), hi = item.hi4();
  const std::array<int, 3> in = binning.bin(lo, hi);
  for (int k = 0; k < 3; ++k) item.bins[k] = static_cast<std::uint8_t>(in[k]);
  for (int k = 0; k < 3; ++k) {
    Bin& bin = bins[k][in[k]];
    bin.lo = lower(lo, bin.lo);
    bin.hi = upper(hi, bin.hi);
    bin.count += 1;
  }
}

// Ranges of at least this many primitives are binned into two sets of bins, merged after.
constexpr std::size_t PAIRED_MIN = 256;

void bin_range(std::span<Item> items, const Binning& binning, Bins& bins) {
  if (items.size() < PAIRED_MIN) {
    for (Item& item : items) bin_item(item, binning, bins);
    return;
  }
  // Neighbours often fall into the same bins: with every other primitive in a second set,
  // an update seldom waits for the one just before it.
  Bins odd;
  std::size_t i = 0;
  for (; i + 1 < items.size(); i += 2) {
    bin_item(items[i], binning, bins);
    bin_item(items[i + 1], binning, odd);
  }
  if (i < items.size()) bin_item(items[i], binning, bins);
  merge(bins, odd);
}

Split Builder::best_split(std::uint32_t first, std::uint32_t end, const Box& centroids, int depth) {
  if (!(centroids.extent(0) > 0 || centroids.extent(1) > 0 || centroids.extent(2) > 0)) return {};
  const Binning binning(centroids);
  const std::span<Item> range(items_.data() + first, end - first);
  Bins bins;
  if (share(first, end, depth)) {
    // Two halves binned side by side, then merged: minimums, maximums and counts do not
    // depend on the order in which they are taken.
    Bins other;
    const std::size_t half = range.size() / 2;
    run_both([&] { bin_range(range.first(half), binning, bins); },
             [&] { bin_range(range.subspan(half), binning, other); });
    merge(bins, other);
  } else {
    bin_range(range, binning, bins);
  }

  // Sweep each axis with a centroid extent from both ends; ties keep the lower axis and the
  // higher boundary. Boundaries between the same two non-empty bins split alike and cost the
  // same, so only the highest of them, met first, is a candidate that can win. The unions
  // are exact in f32, so their areas are those of the f64 bounds.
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
    Bin left;
    for (int i = 0; i + 1 < m; ++i) {
      left.add(*used[i]);
      left_count[i] = left.count;
      left_area[i] = Bounds::area_of(left.lo, left.hi);
    }
    Bin right;
    for (int i = m - 1; i >= 1; --i) {
      right.add(*used[i]);
      const double cost =
          left_count[i - 1] * left_area[i - 1] + right.count * Bounds::area_of(right.lo, right.hi);
      const int boundary = static_cast<int>(used[i] - bins[k].data()) - 1;
      if (!best.found || cost < best.cost) best = Split{true, cost, k, boundary};
    }
  }
  return best;
}

// Partitions the range in place, bins up to the boundary to the front, and measures both
// sides: on the way, so that every primitive is classified once, or, near the root, after
// the partition and side by side.
std::uint32_t Builder::bin_split(std::uint32_t first, std::uint32_t end, const Split& split,
                                 int depth, Bounds& left, Bounds& right) {
  const bool after = share(first, end, depth);
  std::int64_t i = first;
  std::int64_t j = static_cast<std::int64_t>(end) - 1;
  while (i <= j) {
    if (items_[i].bins[split.axis] > split.boundary) {
      if (!after) right.add(items_[i]);
      std::swap(items_[i], items_[j]);
      --j;
    } else {
      if (!after) left.add(items_[i]);
      ++i;
    }
  }
  const auto middle = static_cast<std::uint32_t>(i);
  if (after) {
    run_both([&] { left = measure(first, middle, depth + 1); },
             [&] { right = measure(middle, end, depth + 1); });
  }
  return middle;
}

// Halves the range, sorted along the axis of the largest centroid extent when there is one.
std::uint32_t Builder::median_split(std::uint32_t first, std::uint32_t end, const Box& centroids) {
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

}  // namespace

Bvh build(std::span<const float> boxes, unsigned max_leaf, unsigned stack_limit, unsigned threads) {
  const auto n = static_cast<std::uint32_t>(boxes.size() / 6);
  if (n == 0) return Bvh{};
  if (threads == 0) threads = std::max(std::thread::hardware_concurrency(), 1u);
  Builder builder(boxes, max_leaf, stack_limit, threads);
  const Bounds bounds = builder.measure(0, n, 0);
  std::vector<Node> nodes;
  nodes.reserve(std::max<std::size_t>(n, 2) - 1);  // the most that n primitives can need
  prefer_huge_pages(nodes);
  const std::uint32_t root = builder.build(0, n, 0, bounds, nodes);
  return std::move(builder).finish(std::move(nodes), root, bounds);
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
