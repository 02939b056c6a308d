#pragma once
// Ordered map and set on one red-black tree. Nodes come from the C allocator; an empty map or set is
// one null pointer and allocates nothing until its first element arrives.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include "nemra/core/nogc.h"

namespace nemra {

// Link part of a node. The end node is only this: it holds no element, and the root is its left child.
struct RedBlackLinks
{
    RedBlackLinks* left = nullptr;
    RedBlackLinks* right = nullptr;
    RedBlackLinks* parent = nullptr;
    uint8_t colour = 0; // 0 red, 1 black
};

inline constexpr uint8_t kRedBlackRed = 0;
inline constexpr uint8_t kRedBlackBlack = 1;

// Plain `<` order; addresses compared as numbers, since `<` between unrelated pointers is unspecified.
template <class T>
struct DefaultLess
{
    bool operator()(const T& a, const T& b) const noexcept
    {
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
        else
            return a < b;
    }
};

// A Map's default key order: signed integers compare as their unsigned bit patterns, so negative
// keys come after all the others. Property identifiers are ordered this way.
template <class K>
struct MapKeyLess
{
    bool operator()(const K& a, const K& b) const noexcept
    {
        if constexpr (std::is_integral_v<K> && std::is_signed_v<K>)
        {
            using U = std::make_unsigned_t<K>;
            return static_cast<U>(a) < static_cast<U>(b);
        }
        else
            return DefaultLess<K>{}(a, b);
    }
};

template <class E>
struct IdentityKey
{
    using Key = E;
    static const E& of(const E& e) noexcept { return e; }
};

// Red-black tree of unique elements ordered by Less applied to KeyOf::of(element).
template <class E, class KeyOf, class Less>
class RedBlackTree
{
public:
    using Key = typename KeyOf::Key;

    struct Node : RedBlackLinks
    {
        E element;
    };

    struct AddResult
    {
        bool added;
        Node* node;
    };

    RedBlackTree() noexcept
    {
        void* p = std::malloc(sizeof(RedBlackLinks));
        if (p == nullptr)
            onOutOfMemory();
        _end = ::new (p) RedBlackLinks();
        _begin = _end;
    }

    // Removes the elements from the largest down, then frees the end node.
    ~RedBlackTree() noexcept
    {
        while (_length != 0)
            remove(static_cast<Node*>(maximum(root())));
        std::free(_end);
    }

    RedBlackTree(const RedBlackTree&) = delete;
    RedBlackTree& operator=(const RedBlackTree&) = delete;

    size_t length() const noexcept { return _length; }
    RedBlackLinks* endNode() const noexcept { return _end; }
    RedBlackLinks* beginNode() const noexcept { return _begin; }
    RedBlackLinks* root() const noexcept { return _end->left; }

    // Adds the element unless an equal one is present; either way returns the node that holds it.
    template <class... Args>
    AddResult add(const Key& key, Args&&... elementArgs) noexcept
    {
        RedBlackLinks* parent = _end;
        RedBlackLinks** slot = &_end->left;
        Less less;
        while (*slot != nullptr)
        {
            Node* n = static_cast<Node*>(*slot);
            parent = n;
            if (less(key, KeyOf::of(n->element)))
                slot = &n->left;
            else if (less(KeyOf::of(n->element), key))
                slot = &n->right;
            else
                return {false, n};
        }

        void* p = std::malloc(sizeof(Node));
        if (p == nullptr)
            onOutOfMemory();
        Node* node = ::new (p) Node{RedBlackLinks{nullptr, nullptr, parent, kRedBlackRed},
                                    E{std::forward<Args>(elementArgs)...}};
        *slot = node;
        // A new smallest element hangs left of the old one (or of the end node in an empty tree).
        if (_begin->left != nullptr)
            _begin = _begin->left;
        ++_length;
        rebalanceAfterInsert(node);
        return {true, node};
    }

    Node* find(const Key& key) const noexcept
    {
        Less less;
        RedBlackLinks* x = root();
        while (x != nullptr)
        {
            Node* n = static_cast<Node*>(x);
            if (less(key, KeyOf::of(n->element)))
                x = n->left;
            else if (less(KeyOf::of(n->element), key))
                x = n->right;
            else
                return n;
        }
        return nullptr;
    }

    // Unlinks and frees a node; returns its successor (the end node after the largest).
    RedBlackLinks* remove(Node* z) noexcept
    {
        RedBlackLinks* successor = next(z);
        if (_begin == z)
            _begin = successor;

        RedBlackLinks* x;
        RedBlackLinks* xParent;
        uint8_t removedColour = z->colour;
        if (z->left == nullptr)
        {
            x = z->right;
            xParent = z->parent;
            transplant(z, z->right);
        }
        else if (z->right == nullptr)
        {
            x = z->left;
            xParent = z->parent;
            transplant(z, z->left);
        }
        else
        {
            // Two children: the successor takes z's place in the tree.
            RedBlackLinks* y = successor;
            removedColour = y->colour;
            x = y->right;
            if (y->parent == z)
                xParent = y;
            else
            {
                xParent = y->parent;
                transplant(y, y->right);
                y->right = z->right;
                y->right->parent = y;
            }
            transplant(z, y);
            y->left = z->left;
            y->left->parent = y;
            y->colour = z->colour;
        }
        if (removedColour == kRedBlackBlack)
            rebalanceAfterRemove(x, xParent);

        z->~Node();
        std::free(z);
        --_length;
        return successor;
    }

    // In-order successor: the leftmost node of the right subtree, else the first ancestor reached
    // from its left subtree. The largest node's successor is the end node.
    static RedBlackLinks* next(RedBlackLinks* x) noexcept
    {
        if (x->right != nullptr)
            return minimum(x->right);
        while (x == x->parent->right)
            x = x->parent;
        return x->parent;
    }

    static RedBlackLinks* minimum(RedBlackLinks* x) noexcept
    {
        while (x->left != nullptr)
            x = x->left;
        return x;
    }

    static RedBlackLinks* maximum(RedBlackLinks* x) noexcept
    {
        while (x->right != nullptr)
            x = x->right;
        return x;
    }

private:
    static bool isRed(const RedBlackLinks* x) noexcept { return x != nullptr && x->colour == kRedBlackRed; }
    static bool isBlack(const RedBlackLinks* x) noexcept { return !isRed(x); }

    // The end node is the root's parent and the root is its left child, so these need no special case.
    static void replaceChild(RedBlackLinks* parent, RedBlackLinks* oldChild, RedBlackLinks* newChild) noexcept
    {
        if (parent->left == oldChild)
            parent->left = newChild;
        else
            parent->right = newChild;
    }

    static void transplant(RedBlackLinks* u, RedBlackLinks* v) noexcept
    {
        replaceChild(u->parent, u, v);
        if (v != nullptr)
            v->parent = u->parent;
    }

    static void rotateLeft(RedBlackLinks* x) noexcept
    {
        RedBlackLinks* y = x->right;
        x->right = y->left;
        if (y->left != nullptr)
            y->left->parent = x;
        y->parent = x->parent;
        replaceChild(x->parent, x, y);
        y->left = x;
        x->parent = y;
    }

    static void rotateRight(RedBlackLinks* x) noexcept
    {
        RedBlackLinks* y = x->left;
        x->left = y->right;
        if (y->right != nullptr)
            y->right->parent = x;
        y->parent = x->parent;
        replaceChild(x->parent, x, y);
        y->right = x;
        x->parent = y;
    }

    void rebalanceAfterInsert(RedBlackLinks* z) noexcept
    {
        while (z != root() && isRed(z->parent))
        {
            RedBlackLinks* p = z->parent;
            RedBlackLinks* g = p->parent; // p is red, so not the root: g is a real node
            if (p == g->left)
            {
                RedBlackLinks* uncle = g->right;
                if (isRed(uncle))
                {
                    p->colour = kRedBlackBlack;
                    uncle->colour = kRedBlackBlack;
                    g->colour = kRedBlackRed;
                    z = g;
                    continue;
                }
                if (z == p->right)
                {
                    z = p;
                    rotateLeft(z);
                    p = z->parent;
                }
                p->colour = kRedBlackBlack;
                g->colour = kRedBlackRed;
                rotateRight(g);
            }
            else
            {
                RedBlackLinks* uncle = g->left;
                if (isRed(uncle))
                {
                    p->colour = kRedBlackBlack;
                    uncle->colour = kRedBlackBlack;
                    g->colour = kRedBlackRed;
                    z = g;
                    continue;
                }
                if (z == p->left)
                {
                    z = p;
                    rotateRight(z);
                    p = z->parent;
                }
                p->colour = kRedBlackBlack;
                g->colour = kRedBlackRed;
                rotateLeft(g);
            }
        }
        root()->colour = kRedBlackBlack;
    }

    // x took the place of a removed black node and carries an extra black; x may be null (a leaf),
    // hence the separate parent. Its sibling always exists, since the other side has black height >= 1.
    void rebalanceAfterRemove(RedBlackLinks* x, RedBlackLinks* xParent) noexcept
    {
        while (x != root() && isBlack(x))
        {
            if (x == xParent->left)
            {
                RedBlackLinks* w = xParent->right;
                if (isRed(w))
                {
                    w->colour = kRedBlackBlack;
                    xParent->colour = kRedBlackRed;
                    rotateLeft(xParent);
                    w = xParent->right;
                }
                if (isBlack(w->left) && isBlack(w->right))
                {
                    w->colour = kRedBlackRed;
                    x = xParent;
                    xParent = x->parent;
                }
                else
                {
                    if (isBlack(w->right))
                    {
                        w->left->colour = kRedBlackBlack;
                        w->colour = kRedBlackRed;
                        rotateRight(w);
                        w = xParent->right;
                    }
                    w->colour = xParent->colour;
                    xParent->colour = kRedBlackBlack;
                    w->right->colour = kRedBlackBlack;
                    rotateLeft(xParent);
                    x = root();
                    break;
                }
            }
            else
            {
                RedBlackLinks* w = xParent->left;
                if (isRed(w))
                {
                    w->colour = kRedBlackBlack;
                    xParent->colour = kRedBlackRed;
                    rotateRight(xParent);
                    w = xParent->left;
                }
                if (isBlack(w->left) && isBlack(w->right))
                {
                    w->colour = kRedBlackRed;
                    x = xParent;
                    xParent = x->parent;
                }
                else
                {
                    if (isBlack(w->left))
                    {
                        w->right->colour = kRedBlackBlack;
                        w->colour = kRedBlackRed;
                        rotateLeft(w);
                        w = xParent->left;
                    }
                    w->colour = xParent->colour;
                    xParent->colour = kRedBlackBlack;
                    w->left->colour = kRedBlackBlack;
                    rotateRight(xParent);
                    x = root();
                    break;
                }
            }
        }
        if (x != nullptr)
            x->colour = kRedBlackBlack;
    }

    RedBlackLinks* _end = nullptr;
    RedBlackLinks* _begin = nullptr;
    size_t _length = 0;
};

// In-order walk over a tree's elements.
template <class Tree, class Value>
class RedBlackIterator
{
public:
    explicit RedBlackIterator(RedBlackLinks* node) noexcept : _node(node) {}
    Value& operator*() const noexcept { return static_cast<typename Tree::Node*>(_node)->element; }
    Value* operator->() const noexcept { return &**this; }
    RedBlackIterator& operator++() noexcept
    {
        _node = Tree::next(_node);
        return *this;
    }
    bool operator==(const RedBlackIterator& o) const noexcept { return _node == o._node; }
    bool operator!=(const RedBlackIterator& o) const noexcept { return _node != o._node; }

private:
    RedBlackLinks* _node;
};

template <class K, class V>
struct MapEntry
{
    K key;
    V value;
};

template <class K, class V>
struct MapEntryKey
{
    using Key = K;
    static const K& of(const MapEntry<K, V>& e) noexcept { return e.key; }
};

// Ordered key-to-value map without duplicates. Never destroys what its keys or values refer to.
template <class K, class V, class Less = MapKeyLess<K>>
class Map
{
public:
    using Tree = RedBlackTree<MapEntry<K, V>, MapEntryKey<K, V>, Less>;
    using iterator = RedBlackIterator<Tree, MapEntry<K, V>>;
    using const_iterator = RedBlackIterator<Tree, const MapEntry<K, V>>;

    Map() noexcept = default;
    ~Map() noexcept { destroy(); }
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    Map(Map&& o) noexcept : _tree(o._tree) { o._tree = nullptr; }
    Map& operator=(Map&& o) noexcept
    {
        if (this != &o)
        {
            destroy();
            _tree = o._tree;
            o._tree = nullptr;
        }
        return *this;
    }

    // Adds the pair when the key is absent; otherwise keeps the stored value and returns false.
    bool insert(const K& key, const V& value) noexcept { return tree().add(key, key, value).added; }

    // Index-assignment: overwrites the value of a present key, else inserts the pair.
    void assign(const K& key, const V& value) noexcept
    {
        auto r = tree().add(key, key, value);
        if (!r.added)
            r.node->element.value = value;
    }

    V* find(const K& key) noexcept
    {
        if (_tree == nullptr)
            return nullptr;
        auto* n = _tree->find(key);
        return n != nullptr ? &n->element.value : nullptr;
    }

    const V* find(const K& key) const noexcept { return const_cast<Map*>(this)->find(key); }

    bool contains(const K& key) const noexcept { return find(key) != nullptr; }

    size_t length() const noexcept { return _tree != nullptr ? _tree->length() : 0; }

    iterator begin() noexcept { return iterator(_tree != nullptr ? _tree->beginNode() : nullptr); }
    iterator end() noexcept { return iterator(_tree != nullptr ? _tree->endNode() : nullptr); }
    const_iterator begin() const noexcept { return const_iterator(_tree != nullptr ? _tree->beginNode() : nullptr); }
    const_iterator end() const noexcept { return const_iterator(_tree != nullptr ? _tree->endNode() : nullptr); }

    void destroy() noexcept
    {
        destroyAndFree(_tree);
        _tree = nullptr;
    }

    // The tree, or null before the first insertion.
    const Tree* treeOrNull() const noexcept { return _tree; }

private:
    Tree& tree() noexcept
    {
        if (_tree == nullptr)
            _tree = mallocNew<Tree>();
        return *_tree;
    }

    Tree* _tree = nullptr;
};

// Ordered set without duplicates. Never destroys what its elements refer to.
template <class E, class Less = DefaultLess<E>>
class Set
{
public:
    using Tree = RedBlackTree<E, IdentityKey<E>, Less>;
    using iterator = RedBlackIterator<Tree, const E>;

    Set() noexcept = default;
    ~Set() noexcept { destroy(); }
    Set(const Set&) = delete;
    Set& operator=(const Set&) = delete;
    Set(Set&& o) noexcept : _tree(o._tree) { o._tree = nullptr; }
    Set& operator=(Set&& o) noexcept
    {
        if (this != &o)
        {
            destroy();
            _tree = o._tree;
            o._tree = nullptr;
        }
        return *this;
    }

    bool insert(const E& element) noexcept
    {
        if (_tree == nullptr)
            _tree = mallocNew<Tree>();
        return _tree->add(element, element).added;
    }

    bool contains(const E& element) const noexcept
    {
        return _tree != nullptr && _tree->find(element) != nullptr;
    }

    size_t length() const noexcept { return _tree != nullptr ? _tree->length() : 0; }

    iterator begin() const noexcept { return iterator(_tree != nullptr ? _tree->beginNode() : nullptr); }
    iterator end() const noexcept { return iterator(_tree != nullptr ? _tree->endNode() : nullptr); }

    void destroy() noexcept
    {
        destroyAndFree(_tree);
        _tree = nullptr;
    }

    const Tree* treeOrNull() const noexcept { return _tree; }

private:
    Tree* _tree = nullptr;
};

} // namespace nemra
