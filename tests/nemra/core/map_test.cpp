/*
 * Tests the red-black tree behind Map and Set against the balance and linkage rules and against
 * std::map and std::set. checkSubtree walks the tree recursively, checking parent links, colours
 * and equal black heights. checkTree adds checks on the end node, whose left child is the root,
 * and on the cached begin node and length. Map orders int32_t keys as unsigned while Set orders
 * them as signed, so the reference map uses an unsigned comparison. The last test drives
 * RedBlackTree directly through add, find and remove.
 */
#include "nemra/core/map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace nemra {
namespace {

// Checks every red-black and linkage invariant of a tree; returns the black height. Also records the
// shortest and longest root-to-leaf path (in nodes).
struct TreeShape
{
    // Starts high so the first leaf reached sets it.
    int minDepth = 1 << 30;
    int maxDepth = 0;
    size_t nodes = 0;
};

// Returns the black height of x, counting a null leaf as 1; depth counts the nodes above x, so a
// leaf under a lone root records depth 1.
int checkSubtree(const RedBlackLinks* x, const RedBlackLinks* parent, int depth, TreeShape& shape)
{
    if (x == nullptr)
    {
        shape.minDepth = std::min(shape.minDepth, depth);
        shape.maxDepth = std::max(shape.maxDepth, depth);
        return 1;
    }
    ++shape.nodes;
    EXPECT_EQ(x->parent, parent);
    EXPECT_TRUE(x->colour == kRedBlackRed || x->colour == kRedBlackBlack);
    if (x->colour == kRedBlackRed)
    {
        EXPECT_TRUE(x->left == nullptr || x->left->colour == kRedBlackBlack) << "red node with a red child";
        EXPECT_TRUE(x->right == nullptr || x->right->colour == kRedBlackBlack) << "red node with a red child";
    }
    int l = checkSubtree(x->left, x, depth + 1, shape);
    int r = checkSubtree(x->right, x, depth + 1, shape);
    EXPECT_EQ(l, r) << "black heights differ";
    return l + (x->colour == kRedBlackBlack ? 1 : 0);
}

template <class Tree>
TreeShape checkTree(const Tree& tree)
{
    TreeShape shape;
    const RedBlackLinks* root = tree.root();
    if (root != nullptr)
    {
        EXPECT_EQ(root->colour, kRedBlackBlack);
    }
    // The end node acts as the root's parent, with the root as its left child; its right link
    // stays null.
    EXPECT_EQ(tree.endNode()->right, nullptr);
    checkSubtree(root, tree.endNode(), 0, shape);
    EXPECT_EQ(shape.nodes, tree.length());
    // beginNode is cached; it must be the smallest node, or the end node itself when the tree is
    // empty.
    EXPECT_EQ(tree.beginNode(), root != nullptr ? Tree::minimum(tree.endNode()->left) : tree.endNode());
    return shape;
}

TEST(Map, SignedKeysOrderAsUnsignedInAMapAndAsSignedInASet)
{
    Map<int32_t, const char*> map;
    Set<int32_t> set;
    for (int32_t k : {3, -1, 2})
    {
        EXPECT_TRUE(map.insert(k, "x"));
        EXPECT_TRUE(set.insert(k));
    }
    std::vector<int32_t> mapOrder, setOrder;
    for (const auto& e : map)
        mapOrder.push_back(e.key);
    for (int32_t e : set)
        setOrder.push_back(e);
    // -1 is 0xFFFFFFFF when read as unsigned, so it comes last in the map.
    EXPECT_EQ(mapOrder, (std::vector<int32_t>{2, 3, -1}));
    EXPECT_EQ(setOrder, (std::vector<int32_t>{-1, 2, 3}));
}

TEST(Map, InsertKeepsTheFirstValueAndAssignReplacesIt)
{
    Map<int32_t, int> map;
    EXPECT_TRUE(map.insert(5, 1));
    EXPECT_FALSE(map.insert(5, 2));
    ASSERT_NE(map.find(5), nullptr);
    EXPECT_EQ(*map.find(5), 1);
    map.assign(5, 3);
    EXPECT_EQ(*map.find(5), 3);
    map.assign(6, 4); // absent: inserted
    EXPECT_EQ(*map.find(6), 4);
    EXPECT_EQ(map.length(), 2u);
    EXPECT_EQ(map.find(7), nullptr);

    Set<int32_t> set;
    EXPECT_TRUE(set.insert(1));
    EXPECT_FALSE(set.insert(1));
    EXPECT_TRUE(set.contains(1));
    EXPECT_FALSE(set.contains(2));
    EXPECT_EQ(set.length(), 1u);
}

TEST(Map, EmptyMapAndSetAllocateNothing)
{
    Map<int32_t, int> map;
    const Map<int32_t, int>& cmap = map;
    EXPECT_EQ(map.find(1), nullptr);
    EXPECT_EQ(cmap.find(1), nullptr);
    EXPECT_EQ(map.length(), 0u);
    EXPECT_EQ(map.begin(), map.end());
    // No tree is allocated until the first insertion.
    EXPECT_EQ(map.treeOrNull(), nullptr);

    Set<int32_t> set;
    EXPECT_FALSE(set.contains(1));
    EXPECT_EQ(set.begin(), set.end());
    EXPECT_EQ(set.treeOrNull(), nullptr);
}

TEST(Map, IncreasingKeysStayBalanced)
{
    Map<int32_t, int> map;
    for (int32_t k = 0; k < 1000; ++k)
        map.insert(k, k);
    TreeShape shape = checkTree(*map.treeOrNull());
    // Red-black rules bound the longest path to twice the shortest; plain binary-tree insertion of
    // ascending keys would give a 1000-node chain.
    EXPECT_LE(shape.maxDepth, 2 * shape.minDepth);
    int32_t expected = 0;
    for (const auto& e : map)
        ASSERT_EQ(e.key, expected++);
    EXPECT_EQ(expected, 1000);
}

struct Tracked
{
    int alive = 1;
};

TEST(Map, DestroyFreesNodesAndLeavesValuesAlone)
{
    std::vector<Tracked> objects(50);
    {
        Map<int32_t, Tracked*> map;
        // 37 and 50 share no factor, so i × 37 % 50 visits every key 0–49 once, in scattered
        // order.
        for (int i = 0; i < 50; ++i)
            map.insert(i * 37 % 50, &objects[i]);
        // destroy frees the nodes and the tree but not the pointed-to objects, which stay alive.
        map.destroy();
        EXPECT_EQ(map.length(), 0u);
        EXPECT_EQ(map.treeOrNull(), nullptr);
        map.insert(1, &objects[0]); // usable again; the destructor frees this one (LeakSanitizer checks)
    }
    for (const Tracked& t : objects)
        EXPECT_EQ(t.alive, 1);
}

// Glyph-cache style key: several floats and an unsigned code point, compared field by field.
struct GlyphKeyLike
{
    float scale, yFraction;
    uint32_t codePoint;
    float xFraction;
};

struct GlyphKeyLikeLess
{
    bool operator()(const GlyphKeyLike& a, const GlyphKeyLike& b) const noexcept
    {
        if (a.scale != b.scale)
            return a.scale < b.scale;
        if (a.yFraction != b.yFraction)
            return a.yFraction < b.yFraction;
        if (a.codePoint != b.codePoint)
            return a.codePoint < b.codePoint;
        return a.xFraction < b.xFraction;
    }
};

TEST(Map, CustomKeyOrder)
{
    Map<GlyphKeyLike, int, GlyphKeyLikeLess> map;
    EXPECT_TRUE(map.insert({1.0f, 0.5f, 65, 0.0f}, 1));
    // As a signed int, 0x80000000 would sort first; the comparator compares code points unsigned,
    // so it sorts after 65.
    EXPECT_TRUE(map.insert({1.0f, 0.5f, 0x80000000u, 0.0f}, 2)); // code points compare unsigned
    EXPECT_TRUE(map.insert({0.5f, 0.9f, 66, 0.0f}, 3));
    EXPECT_TRUE(map.insert({1.0f, 0.5f, 65, 0.25f}, 4));
    EXPECT_FALSE(map.insert({1.0f, 0.5f, 65, 0.0f}, 5));
    std::vector<int> order;
    for (const auto& e : map)
        order.push_back(e.value);
    // Scale 0.5 sorts first (3). Among scale 1.0 with yFraction 0.5, code point 65 with xFraction
    // 0 (1) precedes 0.25 (4), and 0x80000000 (2) comes last.
    EXPECT_EQ(order, (std::vector<int>{3, 1, 4, 2}));
    ASSERT_NE(map.find({1.0f, 0.5f, 65, 0.25f}), nullptr);
    EXPECT_EQ(*map.find({1.0f, 0.5f, 65, 0.25f}), 4);
}

TEST(Set, PointersOrderByAddress)
{
    std::vector<Tracked> objects(20);
    Set<Tracked*> set;
    // 7 and 20 are coprime, so i × 7 % 20 covers indices 0–19 once; vector elements lie at
    // increasing addresses, so address order equals index order.
    for (int i = 19; i >= 0; --i)
        set.insert(&objects[i * 7 % 20]);
    EXPECT_FALSE(set.insert(&objects[3]));
    std::vector<Tracked*> order;
    for (Tracked* t : set)
        order.push_back(t);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], &objects[i]);
}

// Randomised against the standard containers, with the tree checked along the way.
TEST(Map, AgreesWithStdMapAndSet)
{
    struct UnsignedLess
    {
        // Matches Map's unsigned ordering of int32_t keys so the two iterations line up.
        bool operator()(int32_t a, int32_t b) const { return uint32_t(a) < uint32_t(b); }
    };
    for (uint32_t seed : {1u, 2u, 3u})
    {
        std::mt19937 rng(seed);
        // The range includes negatives, which the unsigned order places after every non-negative
        // key.
        std::uniform_int_distribution<int32_t> key(-300, 300);
        Map<int32_t, int> map;
        Set<int32_t> set;
        std::map<int32_t, int, UnsignedLess> refMap;
        std::set<int32_t> refSet;
        for (int op = 0; op < 3000; ++op)
        {
            const int32_t k = key(rng);
            const int v = int(rng() % 1000);
            // Picks with equal odds among insert, assign, lookup in both containers, or set
            // insert.
            switch (rng() % 4)
            {
            case 0:
                // insert returns true only for a new key, like the second member of
                // std::map::insert's result.
                ASSERT_EQ(map.insert(k, v), refMap.insert({k, v}).second);
                break;
            case 1:
                map.assign(k, v);
                refMap[k] = v;
                break;
            case 2:
            {
                const int* found = map.find(k);
                auto it = refMap.find(k);
                ASSERT_EQ(found != nullptr, it != refMap.end());
                if (found != nullptr)
                {
                    ASSERT_EQ(*found, it->second);
                }
                ASSERT_EQ(set.contains(k), refSet.count(k) == 1);
                break;
            }
            default:
                ASSERT_EQ(set.insert(k), refSet.insert(k).second);
            }
        }
        ASSERT_EQ(map.length(), refMap.size());
        ASSERT_EQ(set.length(), refSet.size());
        auto r = refMap.begin();
        for (const auto& e : map)
        {
            ASSERT_EQ(e.key, r->first);
            ASSERT_EQ(e.value, r->second);
            ++r;
        }
        std::vector<int32_t> setOrder;
        for (int32_t e : set)
            setOrder.push_back(e);
        EXPECT_TRUE(std::equal(setOrder.begin(), setOrder.end(), refSet.begin(), refSet.end()));
        checkTree(*map.treeOrNull());
        checkTree(*set.treeOrNull());
    }
}

// Removal (what the destructor relies on), from anywhere in the tree; returns the successor.
TEST(RedBlackTree, RemovalKeepsTheTreeValid)
{
    using Tree = RedBlackTree<int32_t, IdentityKey<int32_t>, DefaultLess<int32_t>>;
    std::mt19937 rng(7);
    // Allocated with mallocNew and released with destroyAndFree at the end of the test.
    Tree* tree = mallocNew<Tree>();
    std::set<int32_t> ref;
    for (int op = 0; op < 4000; ++op)
    {
        const int32_t k = int32_t(rng() % 500);
        if (rng() % 2 == 0)
        {
            ASSERT_EQ(tree->add(k, k).added, ref.insert(k).second);
        }
        else if (Tree::Node* n = tree->find(k))
        {
            // erase returns the iterator after the removed key, which is the successor remove must
            // report.
            auto it = ref.erase(ref.find(k));
            RedBlackLinks* succ = tree->remove(n);
            if (it == ref.end())
            {
                // Removing the largest key yields the end node as its successor.
                ASSERT_EQ(succ, tree->endNode());
            }
            else
            {
                ASSERT_EQ(static_cast<Tree::Node*>(succ)->element, *it);
            }
        }
        else
        {
            ASSERT_EQ(ref.count(k), 0u);
        }
        // Full checks every 500 operations keep the randomised run quick.
        if (op % 500 == 0)
            checkTree(*tree);
    }
    checkTree(*tree);
    std::vector<int32_t> order;
    for (RedBlackLinks* x = tree->beginNode(); x != tree->endNode(); x = Tree::next(x))
        order.push_back(static_cast<Tree::Node*>(x)->element);
    EXPECT_TRUE(std::equal(order.begin(), order.end(), ref.begin(), ref.end()));
    // Drains the tree from its smallest node, exercising removal at the left edge until the root
    // is gone.
    while (tree->length() != 0)
        tree->remove(static_cast<Tree::Node*>(tree->beginNode()));
    EXPECT_EQ(tree->beginNode(), tree->endNode());
    EXPECT_EQ(tree->root(), nullptr);
    destroyAndFree(tree);
}

} // namespace
} // namespace nemra
