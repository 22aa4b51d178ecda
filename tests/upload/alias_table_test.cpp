#include "upload/alias_table.h"

#include <gtest/gtest.h>

#include <random>

namespace quorrin::upload {
namespace {

struct Cell {
  float keep;
  std::uint32_t other;
  float pdf;
  bool operator==(const Cell&) const = default;
};

std::vector<Cell> cells_of(const std::vector<EnvCell>& cells) {
  std::vector<Cell> out;
  for (const EnvCell& c : cells) {
    EXPECT_EQ(c.pad, 0.0f);
    out.push_back({c.keep, c.other, c.pdf});
  }
  return out;
}

TEST(AliasTable, WorkedExamples) {
  struct Case {
    std::vector<double> weights;
    std::vector<Cell> cells;
  };
  const Case cases[] = {
      {{1, 3}, {{0.5f, 1, 0.25f}, {1.0f, 1, 0.75f}}},
      {{1, 1, 1, 1}, {{1.0f, 0, 0.25f}, {1.0f, 1, 0.25f}, {1.0f, 2, 0.25f}, {1.0f, 3, 0.25f}}},
      {{0, 0, 4}, {{0.0f, 2, 0.0f}, {0.0f, 2, 0.0f}, {1.0f, 2, 1.0f}}},
  };
  for (const Case& c : cases) {
    auto cells = alias_table(c.weights);
    ASSERT_TRUE(cells);
    EXPECT_EQ(cells_of(*cells), c.cells);
  }
}

TEST(AliasTable, NoTableWithoutPositiveWeight) {
  EXPECT_FALSE(alias_table(std::vector<double>{}));
  EXPECT_FALSE(alias_table(std::vector<double>{0, 0, 0}));
  EXPECT_FALSE(alias_table(std::vector<double>{1, -1}));
}

// The chance of drawing each index: a uniform cell, kept with its keep, else its other.
std::vector<double> draw_chances(const std::vector<EnvCell>& cells) {
  std::vector<double> chance(cells.size(), 0.0);
  const double n = static_cast<double>(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    chance[i] += cells[i].keep / n;
    chance[cells[i].other] += (1 - cells[i].keep) / n;
  }
  return chance;
}

TEST(AliasTable, DrawsEachCellInProportionToItsWeight) {
  std::mt19937 rng(7);
  std::vector<double> weights(1000);
  for (std::size_t i = 0; i < weights.size(); ++i)
    weights[i] = i % 7 == 0 ? 0.0 : std::uniform_real_distribution<double>(0, 10)(rng);
  weights[500] = 5000;  // one cell that tops up many others
  double sum = 0;
  for (double w : weights) sum += w;

  auto cells = alias_table(weights);
  ASSERT_TRUE(cells);
  std::vector<double> chance = draw_chances(*cells);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    EXPECT_NEAR(chance[i], weights[i] / sum, 1e-6) << i;
    EXPECT_FLOAT_EQ((*cells)[i].pdf, static_cast<float>(weights[i] / sum)) << i;
  }

  // And by drawing: a few cells, many draws, each count within five standard deviations.
  const std::vector<double> few = {1, 0, 2, 5, 0.5, 1.5};
  auto table = alias_table(few);
  ASSERT_TRUE(table);
  std::vector<int> counts(few.size(), 0);
  const int draws = 200000;
  std::uniform_int_distribution<std::size_t> cell(0, few.size() - 1);
  std::uniform_real_distribution<float> u(0, 1);
  for (int d = 0; d < draws; ++d) {
    std::size_t i = cell(rng);
    ++counts[u(rng) < (*table)[i].keep ? i : (*table)[i].other];
  }
  for (std::size_t i = 0; i < few.size(); ++i) {
    double p = few[i] / 10.0;
    double sigma = std::sqrt(draws * p * (1 - p));
    EXPECT_NEAR(counts[i], draws * p, 5 * sigma + 1) << i;
  }
}

}  // namespace
}  // namespace quorrin::upload
