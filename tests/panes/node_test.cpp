// The split-layout tree: the documented edge cases as tables, then random
// operation sequences that check the invariants after every step.

#include "panes/node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using panes::Axis;
using Live = panes::Node<std::uint64_t>;
using Split = Live::Split;

Live leaf(std::uint64_t id) { return Live(id); }
// Builds the node from what it is given, with no check that the counts match or the ratios add up
// to one. The normalize tests need that to make broken trees.
Live split(Axis axis, std::vector<Live> children, std::vector<float> ratios) {
  return Live(Split{std::move(children), std::move(ratios), axis});
}
Live row(std::vector<Live> children, std::vector<float> ratios) {
  return split(Axis::Horizontal, std::move(children), std::move(ratios));
}
Live column(std::vector<Live> children, std::vector<float> ratios) {
  return split(Axis::Vertical, std::move(children), std::move(ratios));
}

panes::SavedPane saved_pane(std::string cwd) {
  panes::SavedPane pane;
  pane.cwd = std::move(cwd);
  return pane;
}

// The node must be a split; the pointer is followed without a test.
std::vector<float> ratios_of(const Live& node) { return node.split()->ratios; }

// The sizes are asserted first because the loop indexes both vectors. The tolerance absorbs float
// rounding yet still tells 0.49999 from 0.5.
void expect_ratios(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "ratio " << i;
}

// Inserts pane 2 beside the target in every case, so the expected trees differ from the input by
// that leaf and the ratios around it.
TEST(SplitLayoutInsert, EdgeCases) {
  struct Case {
    const char* name;
    Live before;
    std::uint64_t target;
    int direction;
    Live after;
  };
  // Along the parent's axis the new pane joins the same split and halves the target's share: 0.5
  // becomes 0.25 and 0.25, and pane 1 keeps its 0.5. Across the axis the target's slot is taken by
  // a new split of two halves, so the outer ratios stay. Halves and quarters are exact in binary,
  // which is why the trees can be compared with ==.
  const Case cases[] = {
      {"RightOfTheOnlyPane", leaf(1), 1, panes::Right, row({leaf(1), leaf(2)}, {0.5f, 0.5f})},
      {"LeftOfTheOnlyPane", leaf(1), 1, panes::Left, row({leaf(2), leaf(1)}, {0.5f, 0.5f})},
      {"UpOfTheOnlyPane", leaf(1), 1, panes::Up, column({leaf(2), leaf(1)}, {0.5f, 0.5f})},
      {"AlongTheParentSharesTheTargetsShare", row({leaf(1), leaf(3)}, {0.5f, 0.5f}), 3, panes::Right,
       row({leaf(1), leaf(3), leaf(2)}, {0.5f, 0.25f, 0.25f})},
      {"AlongTheParentBefore", row({leaf(1), leaf(3)}, {0.5f, 0.5f}), 3, panes::Left,
       row({leaf(1), leaf(2), leaf(3)}, {0.5f, 0.25f, 0.25f})},
      {"AcrossTheParentNests", row({leaf(1), leaf(3)}, {0.5f, 0.5f}), 3, panes::Down,
       row({leaf(1), column({leaf(3), leaf(2)}, {0.5f, 0.5f})}, {0.5f, 0.5f})},
      {"IntoANestedSplitOfTheSameAxis", row({leaf(1), column({leaf(3), leaf(4)}, {0.5f, 0.5f})}, {0.5f, 0.5f}), 4,
       panes::Down, row({leaf(1), column({leaf(3), leaf(4), leaf(2)}, {0.5f, 0.25f, 0.25f})}, {0.5f, 0.5f})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy, since insert_split changes the tree in place and the table is const.
    Live node = c.before;
    ASSERT_TRUE(panes::insert_split(node, c.target, c.direction, std::uint64_t{2}));
    // Comparing the leaf order as well makes a failure print the pane ids; the tree comparison
    // below reports no more than false.
    EXPECT_EQ(panes::leaves_in_order(node), panes::leaves_in_order(c.after));
    EXPECT_TRUE(node == c.after);
  }
  // A target that is not in the tree gives false and leaves the tree as it was.
  Live node = leaf(1);
  EXPECT_FALSE(panes::insert_split(node, std::uint64_t{9}, panes::Right, std::uint64_t{2}));
  EXPECT_TRUE(node == leaf(1));
}

TEST(SplitLayoutRemove, EdgeCases) {
  // The last pane of a two-pane split becomes the root leaf.
  Live two = row({leaf(1), leaf(2)}, {0.5f, 0.5f});
  ASSERT_TRUE(panes::remove_pane(two, std::uint64_t{1}));
  EXPECT_TRUE(two == leaf(2));

  // The freed share goes to the others in proportion.
  Live three = row({leaf(1), leaf(2), leaf(3)}, {0.5f, 0.25f, 0.25f});
  // The shares left are 0.5 and 0.25, together 0.75; divided by that sum they become 2/3 and 1/3,
  // so pane 1 stays twice as wide as pane 3.
  ASSERT_TRUE(panes::remove_pane(three, std::uint64_t{2}));
  expect_ratios(ratios_of(three), {2.0f / 3, 1.0f / 3});

  // A nested split left with one child collapses into its parent's slot,
  // keeping the parent's ratios; splits of the same axis are not merged.
  Live nested = row({leaf(1), column({leaf(2), leaf(3)}, {0.5f, 0.5f})}, {0.3f, 0.7f});
  ASSERT_TRUE(panes::remove_pane(nested, std::uint64_t{3}));
  EXPECT_TRUE(nested == row({leaf(1), leaf(2)}, {0.3f, 0.7f}));
  Live same_axis = row({leaf(1), row({leaf(2), leaf(3), leaf(4)}, {0.4f, 0.3f, 0.3f})}, {0.5f, 0.5f});
  ASSERT_TRUE(panes::remove_pane(same_axis, std::uint64_t{4}));
  // The inner row still has panes 2 and 3, so it must remain a split of its own although its
  // parent is a row too. Asserted because the leaf order below would be the same after a merge.
  ASSERT_NE(same_axis.split()->children[1].split(), nullptr);
  EXPECT_EQ(panes::leaves_in_order(same_axis), (std::vector<std::uint64_t>{1, 2, 3}));

  // A lone leaf and an absent pane report false and change nothing.
  Live lone = leaf(1);
  EXPECT_FALSE(panes::remove_pane(lone, std::uint64_t{1}));
  Live absent = row({leaf(1), leaf(2)}, {0.5f, 0.5f});
  EXPECT_FALSE(panes::remove_pane(absent, std::uint64_t{7}));
  EXPECT_TRUE(absent == row({leaf(1), leaf(2)}, {0.5f, 0.5f}));
}

// Ratios that can be scaled to a sum of one are scaled; a wrong count or an entry that is zero,
// negative or not finite gives even shares instead.
TEST(SplitLayoutNormalize, RatiosTable) {
  struct Case {
    const char* name;
    std::vector<float> in, out;
  };
  const float nan = std::nanf("");
  const float inf = INFINITY;
  // {0, 1} already adds up to one, yet a pane of no width is not accepted. Two entries of 3e38 are
  // finite but their float sum overflows, and the answer must still be halves. 1e-45 beside 3e38
  // is positive, but its share is too small for a float and would become zero, so the pair is
  // evened out.
  const Case cases[] = {
      {"ZeroEntry", {0, 1}, {0.5f, 0.5f}},
      {"SumOfTwoRescaled", {2, 2}, {0.5f, 0.5f}},
      {"TooFew", {1}, {0.5f, 0.5f}},
      {"TooMany", {0.2f, 0.3f, 0.5f}, {0.5f, 0.5f}},
      {"Negative", {-0.5f, 1.5f}, {0.5f, 0.5f}},
      {"NaN", {nan, 0.5f}, {0.5f, 0.5f}},
      {"Infinite", {inf, 0.5f}, {0.5f, 0.5f}},
      {"WithinToleranceKept", {0.49999f, 0.50001f}, {0.49999f, 0.50001f}},
      {"SumPastTheLargestFloat", {3e38f, 3e38f}, {0.5f, 0.5f}},
      {"OneVanishingBesideTheOther", {1e-45f, 3e38f}, {0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Live node = row({leaf(1), leaf(2)}, c.in);
    panes::normalize_ratios(node);
    expect_ratios(ratios_of(node), c.out);
  }
  // Three times 0.3 is 0.9, so the entries are scaled up to a third.
  Live thirds = row({leaf(1), leaf(2), leaf(3)}, {0.3f, 0.3f, 0.3f});
  panes::normalize_ratios(thirds);
  expect_ratios(ratios_of(thirds), {1.0f / 3, 1.0f / 3, 1.0f / 3});
  Live kept = row({leaf(1), leaf(2), leaf(3)}, {0.33333f, 0.33333f, 0.33334f});
  panes::normalize_ratios(kept);
  // Compared exactly, not within a tolerance: ratios that already add up to one must come back bit
  // for bit.
  EXPECT_EQ(ratios_of(kept), (std::vector<float>{0.33333f, 0.33333f, 0.33334f}));

  // The saved form follows the same rule, nested splits included.
  using Saved = panes::Node<panes::SavedPane>;
  // The outer split has no ratios for its two children and the inner one has a zero entry, so both
  // levels need repair and one call must reach both.
  Saved saved(Saved::Split{{Saved(saved_pane("/a")),
                            Saved(Saved::Split{{Saved(saved_pane("/b")), Saved(saved_pane("/c"))},
                                               {0, 1}, Axis::Vertical})},
                           {}, Axis::Horizontal});
  panes::normalize_ratios(saved);
  EXPECT_EQ(saved.split()->ratios, (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(saved.split()->children[1].split()->ratios, (std::vector<float>{0.5f, 0.5f}));
}

TEST(SplitLayoutDivider, MoveAndResizeTable) {
  struct Case {
    const char* name;
    float delta, minimum;
    bool changed;
    std::vector<float> out;
  };
  // The delta is added to the left share and the result held between the minimum and one minus the
  // minimum: 0.5 + 0.9 is cut to 1 - 0.2 = 0.8. A minimum of 0.7 cannot hold on both sides, so it
  // counts as 0.5, where the divider already stands; that makes the move false.
  const Case cases[] = {
      {"Grows", 0.1f, 0.1f, true, {0.6f, 0.4f}},
      {"StopsAtTheMinimum", 0.9f, 0.2f, true, {0.8f, 0.2f}},
      {"StopsAtTheMinimumShrinking", -0.9f, 0.2f, true, {0.2f, 0.8f}},
      {"MinimumAboveHalfActsAsHalf", 0.2f, 0.7f, false, {0.5f, 0.5f}},
      {"TinyMoveChangesNothing", 1e-7f, 0.1f, false, {0.5f, 0.5f}},
      {"NonFiniteDeltaChangesNothing", INFINITY, 0.1f, false, {0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Live node = row({leaf(1), leaf(2)}, {0.5f, 0.5f});
    // The empty path names the root split, and the argument before the delta is the divider's
    // index, where 0 lies between the first two children.
    EXPECT_EQ(panes::move_divider(node, {}, 0, 0, c.delta, c.minimum), c.changed);
    expect_ratios(ratios_of(node), c.out);
  }
  // A child holding panes side by side keeps room for each of them, at the
  // ratios they have: two halves need twice a pane's minimum, a 0.25 share
  // four times it. Panes above each other need only one minimum.
  struct Nested {
    const char* name;
    Live left;
    float delta;
    std::vector<float> out;
  };
  // With a pane minimum of 0.1, two halves need 0.1 / 0.5 = 0.2 and a 0.25 share needs 0.1 / 0.25
  // = 0.4. A stack needs as much as its widest child: 0.1 for plain panes, 0.2 when one child is a
  // row of two halves.
  const Nested nested_cases[] = {
      {"TwoHalves", row({leaf(1), leaf(2)}, {0.5f, 0.5f}), -0.9f, {0.2f, 0.8f}},
      {"UnevenShares", row({leaf(1), leaf(2)}, {0.25f, 0.75f}), -0.9f, {0.4f, 0.6f}},
      {"Stacked", column({leaf(1), leaf(2)}, {0.5f, 0.5f}), -0.9f, {0.1f, 0.9f}},
      {"TwoHalvesInAStack", column({leaf(1), row({leaf(2), leaf(3)}, {0.5f, 0.5f})}, {0.5f, 0.5f}), -0.9f,
       {0.2f, 0.8f}},
  };
  for (const Nested& c : nested_cases) {
    SCOPED_TRACE(c.name);
    // The delta of -0.9 is far more than the left child can give up, so the divider comes to rest
    // exactly at the room that child needs.
    Live node = row({c.left, leaf(9)}, {0.5f, 0.5f});
    EXPECT_TRUE(panes::move_divider(node, {}, 0, 0, c.delta, 0.1f));
    expect_ratios(ratios_of(node), c.out);
  }

  // A divider index past the last, or a path leaving the tree, is no move.
  Live node = row({leaf(1), leaf(2)}, {0.5f, 0.5f});
  EXPECT_FALSE(panes::move_divider(node, {}, 0, 1, 0.1f, 0.1f));
  EXPECT_FALSE(panes::move_divider(node, {5}, 1, 0, 0.1f, 0.1f));
  EXPECT_FALSE(panes::move_divider(node, {0}, 2, 0, 0.1f, 0.1f));

  // The last pane of a row grows by moving the divider before it left.
  Live three = row({leaf(1), leaf(2), leaf(3)}, {0.4f, 0.3f, 0.3f});
  EXPECT_TRUE(panes::resize_toward(three, std::uint64_t{3}, Axis::Horizontal, 0.1f, 0.05f));
  // Pane 3 gains 0.1 from its neighbour, pane 2; pane 1 is not beside the moved divider and keeps
  // 0.4.
  expect_ratios(ratios_of(three), {0.4f, 0.2f, 0.4f});
  // Inside: the divider after it moves right.
  EXPECT_TRUE(panes::resize_toward(three, std::uint64_t{2}, Axis::Horizontal, 0.1f, 0.05f));
  expect_ratios(ratios_of(three), {0.4f, 0.3f, 0.3f});
  // Only the nearest ancestor of the axis is tried.
  Live nested = row({leaf(1), column({leaf(2), leaf(3)}, {0.5f, 0.5f})}, {0.5f, 0.5f});
  // Pane 3 sits in a column, so the search passes over it to the outer row. The column is the last
  // child there, so the divider before it moves left and the column widens to 0.6.
  EXPECT_TRUE(panes::resize_toward(nested, std::uint64_t{3}, Axis::Horizontal, 0.1f, 0.05f));
  expect_ratios(ratios_of(nested), {0.4f, 0.6f});
  // No ancestor of that axis, or a lone pane: false, nothing changes.
  Live before = nested;
  // Pane 1 has a row above it and no column, so there is nothing to resize vertically.
  EXPECT_FALSE(panes::resize_toward(nested, std::uint64_t{1}, Axis::Vertical, 0.1f, 0.05f));
  EXPECT_TRUE(nested == before);
  Live lone = leaf(1);
  EXPECT_FALSE(panes::resize_toward(lone, std::uint64_t{1}, Axis::Horizontal, 0.1f, 0.05f));
  EXPECT_FALSE(panes::resize_toward(nested, std::uint64_t{9}, Axis::Horizontal, 0.1f, 0.05f));
}

TEST(SplitLayoutQueries, PathsLeavesEvenRatiosAndMapping) {
  const Live node = row({leaf(1), column({leaf(2), leaf(3)}, {0.5f, 0.5f})}, {0.5f, 0.5f});
  // A path lists child indexes from the root down: child 1 is the column, and child 1 of that is
  // pane 3.
  EXPECT_EQ(panes::path_to(node, std::uint64_t{3}), (panes::Path{1, 1}));
  // A root leaf is found at the empty path, which must stay distinct from the nullopt of an absent
  // pane.
  EXPECT_EQ(panes::path_to(leaf(4), std::uint64_t{4}), panes::Path{});
  EXPECT_EQ(panes::path_to(node, std::uint64_t{9}), std::nullopt);
  EXPECT_EQ(panes::leaves_in_order(node), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_TRUE(panes::even_ratios(0).empty());
  EXPECT_EQ(panes::even_ratios(3), std::vector<float>(3, 1.0f / 3.0f));
  Live even = row({leaf(1), column({leaf(2), leaf(3)}, {0.1f, 0.9f})}, {0.2f, 0.8f});
  // Must even out the column inside as well as the row, or the result would not equal node.
  panes::equalize(even);
  EXPECT_TRUE(even == node);

  // Maps the payload of the leaves and keeps the shape, so the third saved leaf belongs to pane 3
  // and the nested split is still vertical.
  const auto saved = panes::map_leaves<panes::SavedPane>(
      node, [](std::uint64_t id) { return saved_pane("/p" + std::to_string(id)); });
  std::vector<panes::SavedPane> leaves;
  panes::saved_leaves(saved, leaves);
  ASSERT_EQ(leaves.size(), 3u);
  EXPECT_EQ(leaves[2].cwd, "/p3");
  EXPECT_EQ(saved.split()->children[1].split()->axis, Axis::Vertical);
}

// Checks the invariants of a live tree; returns its leaves.
void check_invariants(const Live& node, std::multiset<std::uint64_t>& seen) {
  // Leaves are gathered in a multiset so that a pane occurring twice stays visible to the caller.
  // The function returns nothing because the ASSERT macros need a void function.
  if (const auto* id = node.leaf()) {
    seen.insert(*id);
    return;
  }
  const Split& s = *node.split();
  ASSERT_GE(s.children.size(), 2u);
  ASSERT_EQ(s.ratios.size(), s.children.size());
  float sum = 0;
  for (float r : s.ratios) {
    ASSERT_TRUE(r > 0 && std::isfinite(r)) << r;
    sum += r;
  }
  // Looser than the other ratio checks, as rounding adds up over many moves and removals.
  ASSERT_NEAR(sum, 1.0f, 1e-4f);
  for (const Live& child : s.children) check_invariants(child, seen);
}

TEST(SplitLayoutInvariants, RandomOperationSequencesKeepThem) {
  // A fixed seed, so a failure reported by run and step can be brought back by running the test
  // again.
  std::mt19937 rng(20261214);
  for (int run = 0; run < 200; ++run) {
    Live root = leaf(0);
    // The model the tree is checked against: the ids that should be in it now. It has to change
    // together with the tree in the cases below.
    std::set<std::uint64_t> live{0};
    // Ids are counted up and not reused after a removal, so a pane left behind cannot pass for a
    // newer one.
    std::uint64_t next = 1;
    for (int step = 0; step < 60; ++step) {
      // A set cannot be indexed, hence the copy. Picking from the model and not from the tree
      // means the chosen pane must be found if the tree is right.
      const std::vector<std::uint64_t> ids(live.begin(), live.end());
      const std::uint64_t some = ids[rng() % ids.size()];
      // Two of the five values insert and one removes, so trees tend to grow and nest within a
      // run.
      switch (rng() % 5) {
        case 0:
        case 1: {
          const int direction = static_cast<int>(rng() % 4);
          ASSERT_TRUE(panes::insert_split(root, some, direction, next));
          live.insert(next++);
          break;
        }
        case 2:
          // Removing a lone pane reports false, which the assertion would take for a failure, so
          // the step is left empty.
          if (live.size() > 1) {
            ASSERT_TRUE(panes::remove_pane(root, some));
            live.erase(some);
          }
          break;
        case 3: {
          // The ranges reach past what is useful: a delta may cross the whole split and a minimum
          // may exceed one half. The result is ignored, since false is a proper answer when no
          // split of that axis lies above the pane.
          const float delta = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
          const float minimum = std::uniform_real_distribution<float>(0.0f, 0.6f)(rng);
          const Axis axis = rng() % 2 ? Axis::Horizontal : Axis::Vertical;
          (void)panes::resize_toward(root, some, axis, delta, minimum);
          break;
        }
        default:
          // Equalizing comes up in about one step of twenty, which leaves uneven ratios time to
          // build up in between.
          if (rng() % 4 == 0) panes::equalize(root);
      }
      std::multiset<std::uint64_t> seen;
      check_invariants(root, seen);
      // As sets, leaves 1, 2, 2 would equal a model of 1, 2. Comparing the counts next is what
      // catches the double.
      ASSERT_EQ(std::set<std::uint64_t>(seen.begin(), seen.end()), live) << "run " << run << " step " << step;
      ASSERT_EQ(seen.size(), live.size()) << "a pane occurs twice";
      const auto order = panes::leaves_in_order(root);
      for (std::size_t i = 0; i < order.size(); ++i) {
        // Every leaf that the walk lists must also be found by the search from the root.
        const auto path = panes::path_to(root, order[i]);
        ASSERT_TRUE(path.has_value());
      }
    }
  }
}

}  // namespace
