#pragma once
// Grail sort: a stable, in-place block merge sort with O(1) extra memory and O(n log n) comparisons.
// It allocates nothing, so the editor can sort its element lists on every event.
//
// The comparison is a callable cmp(const T& a, const T& b) returning a negative, zero or positive int
// for a before, equal to or after b. Elements move by swaps (and by copies only through an external
// buffer, which no caller in the framework passes).

#include <utility>

namespace nemra {

template <class T>
inline void grail_swap1(T* a, T* b) noexcept
{
    T t = std::move(*a);
    *a = std::move(*b);
    *b = std::move(t);
}

template <class T>
inline void grail_swapN(T* a, T* b, int n) noexcept
{
    while (n-- > 0)
        grail_swap1(a++, b++);
}

// Exchanges the adjacent runs a[0, l1) and a[l1, l1 + l2) with block swaps.
template <class T>
void grail_rotate(T* a, int l1, int l2) noexcept
{
    while (l1 != 0 && l2 != 0)
    {
        if (l1 <= l2)
        {
            grail_swapN(a, a + l1, l1);
            a += l1;
            l2 -= l1;
        }
        else
        {
            grail_swapN(a + (l1 - l2), a + l1, l2);
            l1 -= l2;
        }
    }
}

// First index whose element is not less than key.
template <class T, class Cmp>
int grail_BinSearchLeft(const T* arr, int len, const T* key, Cmp& cmp)
{
    int a = -1, b = len;
    while (a < b - 1)
    {
        int c = a + ((b - a) >> 1);
        if (cmp(arr[c], *key) >= 0)
            b = c;
        else
            a = c;
    }
    return b;
}

// First index whose element is greater than key.
template <class T, class Cmp>
int grail_BinSearchRight(const T* arr, int len, const T* key, Cmp& cmp)
{
    int a = -1, b = len;
    while (a < b - 1)
    {
        int c = a + ((b - a) >> 1);
        if (cmp(arr[c], *key) > 0)
            b = c;
        else
            a = c;
    }
    return b;
}

// Gathers up to nkeys distinct elements at the front, sorted; returns how many it found.
template <class T, class Cmp>
int grail_FindKeys(T* arr, int len, int nkeys, Cmp& cmp)
{
    int h = 1, h0 = 0; // the first element is always a key
    int u = 1;
    while (u < len && h < nkeys)
    {
        int r = grail_BinSearchLeft(arr + h0, h, arr + u, cmp);
        if (r == h || cmp(arr[u], arr[h0 + r]) != 0)
        {
            grail_rotate(arr + h0, h, u - (h0 + h));
            h0 = u - h;
            grail_rotate(arr + (h0 + r), h - r, 1);
            h++;
        }
        u++;
    }
    grail_rotate(arr, h0, h);
    return h;
}

// Merges the adjacent sorted runs arr[0, len1) and arr[len1, len1 + len2) by search and rotation.
template <class T, class Cmp>
void grail_MergeWithoutBuffer(T* arr, int len1, int len2, Cmp& cmp)
{
    if (len1 < len2)
    {
        while (len1 != 0)
        {
            int h = grail_BinSearchLeft(arr + len1, len2, arr, cmp);
            if (h != 0)
            {
                grail_rotate(arr, len1, h);
                arr += h;
                len2 -= h;
            }
            if (len2 == 0)
                break;
            do
            {
                arr++;
                len1--;
            } while (len1 != 0 && cmp(arr[0], arr[len1]) <= 0);
        }
    }
    else
    {
        while (len2 != 0)
        {
            int h = grail_BinSearchRight(arr, len1, arr + (len1 + len2 - 1), cmp);
            if (h != len1)
            {
                grail_rotate(arr + h, len1 - h, len2);
                len1 = h;
            }
            if (len1 == 0)
                break;
            do
            {
                len2--;
            } while (len2 != 0 && cmp(arr[len1 - 1], arr[len1 + len2 - 1]) <= 0);
        }
    }
}

// arr[M .. -1] is buffer; merges arr[0, L1) and arr[L1, L1 + L2) into arr[M, M + L1 + L2).
template <class T, class Cmp>
void grail_MergeLeft(T* arr, int L1, int L2, int M, Cmp& cmp)
{
    int p0 = 0, p1 = L1;
    L2 += L1;
    while (p1 < L2)
    {
        if (p0 == L1 || cmp(arr[p0], arr[p1]) > 0)
            grail_swap1(arr + (M++), arr + (p1++));
        else
            grail_swap1(arr + (M++), arr + (p0++));
    }
    if (M != p0)
        grail_swapN(arr + M, arr + p0, L1 - p0);
}

// arr[L1 + L2, L1 + L2 + M) is buffer; merges arr[0, L1) and arr[L1, L1 + L2) from the right end into
// arr[M, M + L1 + L2).
template <class T, class Cmp>
void grail_MergeRight(T* arr, int L1, int L2, int M, Cmp& cmp)
{
    int p0 = L1 + L2 + M - 1, p2 = L1 + L2 - 1, p1 = L1 - 1;
    while (p1 >= 0)
    {
        if (p2 < L1 || cmp(arr[p1], arr[p2]) > 0)
            grail_swap1(arr + (p0--), arr + (p1--));
        else
            grail_swap1(arr + (p0--), arr + (p2--));
    }
    if (p2 != p0)
        while (p2 >= L1)
            grail_swap1(arr + (p0--), arr + (p2--));
}

template <class T, class Cmp>
void grail_SmartMergeWithBuffer(T* arr, int* alen1, int* atype, int len2, int lkeys, Cmp& cmp)
{
    int p0 = -lkeys, p1 = 0, p2 = *alen1, q1 = p2, q2 = p2 + len2;
    int ftype = 1 - *atype; // 1 if inverted
    while (p1 < q1 && p2 < q2)
    {
        if (cmp(arr[p1], arr[p2]) - ftype < 0)
            grail_swap1(arr + (p0++), arr + (p1++));
        else
            grail_swap1(arr + (p0++), arr + (p2++));
    }
    if (p1 < q1)
    {
        *alen1 = q1 - p1;
        while (p1 < q1)
            grail_swap1(arr + (--q1), arr + (--q2));
    }
    else
    {
        *alen1 = q2 - p2;
        *atype = ftype;
    }
}

// Merges the ordered blocks by rotations when there is no buffer.
template <class T, class Cmp>
void grail_SmartMergeWithoutBuffer(T* arr, int* alen1, int* atype, int len2In, Cmp& cmp)
{
    if (len2In == 0)
        return;
    int len1 = *alen1;
    int len2 = len2In;
    int ftype = 1 - *atype;
    if (len1 != 0 && cmp(arr[len1 - 1], arr[len1]) - ftype >= 0)
    {
        while (len1 != 0)
        {
            int h = ftype != 0 ? grail_BinSearchLeft(arr + len1, len2, arr, cmp)
                               : grail_BinSearchRight(arr + len1, len2, arr, cmp);
            if (h != 0)
            {
                grail_rotate(arr, len1, h);
                arr += h;
                len2 -= h;
            }
            if (len2 == 0)
            {
                *alen1 = len1;
                return;
            }
            do
            {
                arr++;
                len1--;
            } while (len1 != 0 && cmp(arr[0], arr[len1]) - ftype < 0);
        }
    }
    *alen1 = len2;
    *atype = ftype;
}

// arr[M .. -1] is free space; merges arr[0, L1) and arr[L1, L1 + L2) into arr[M, M + L1 + L2) by copies.
template <class T, class Cmp>
void grail_MergeLeftWithXBuf(T* arr, int L1, int L2, int M, Cmp& cmp)
{
    int p0 = 0, p1 = L1;
    L2 += L1;
    while (p1 < L2)
    {
        if (p0 == L1 || cmp(arr[p0], arr[p1]) > 0)
            arr[M++] = arr[p1++];
        else
            arr[M++] = arr[p0++];
    }
    if (M != p0)
        while (p0 < L1)
            arr[M++] = arr[p0++];
}

template <class T, class Cmp>
void grail_SmartMergeWithXBuf(T* arr, int* alen1, int* atype, int len2, int lkeys, Cmp& cmp)
{
    int p0 = -lkeys, p1 = 0, p2 = *alen1, q1 = p2, q2 = p2 + len2;
    int ftype = 1 - *atype; // 1 if inverted
    while (p1 < q1 && p2 < q2)
    {
        if (cmp(arr[p1], arr[p2]) - ftype < 0)
            arr[p0++] = arr[p1++];
        else
            arr[p0++] = arr[p2++];
    }
    if (p1 < q1)
    {
        *alen1 = q1 - p1;
        while (p1 < q1)
            arr[--q2] = arr[--q1];
    }
    else
    {
        *alen1 = q2 - p2;
        *atype = ftype;
    }
}

// Copies n elements forwards; safe when dst lies before src.
template <class T>
inline void grail_copyForward(T* dst, const T* src, int n) noexcept
{
    for (int i = 0; i < n; i++)
        dst[i] = src[i];
}

// Block merge through an external buffer. arr[-lblock .. -1] is free space. The first nblock blocks are
// ordered by their first elements and tagged by keys (key < midkey: first run); nblock2 further blocks
// of the first run and a last irregular block of llast elements of the second run follow.
template <class T, class Cmp>
void grail_MergeBuffersLeftWithXBuf(T* keys, T* midkey, T* arr, int nblock, int lblock, int nblock2, int llast,
                                    Cmp& cmp)
{
    if (nblock == 0)
    {
        int l = nblock2 * lblock;
        grail_MergeLeftWithXBuf(arr, l, llast, -lblock, cmp);
        return;
    }

    int lrest = lblock;
    int frest = cmp(keys[0], *midkey) < 0 ? 0 : 1;
    int pidx = lblock;
    for (int cidx = 1; cidx < nblock; cidx++, pidx += lblock)
    {
        int prest = pidx - lrest;
        int fnext = cmp(keys[cidx], *midkey) < 0 ? 0 : 1;
        if (fnext == frest)
        {
            grail_copyForward(arr + prest - lblock, arr + prest, lrest);
            lrest = lblock;
        }
        else
            grail_SmartMergeWithXBuf(arr + prest, &lrest, &frest, lblock, lblock, cmp);
    }
    int prest = pidx - lrest;
    if (llast != 0)
    {
        if (frest != 0)
        {
            grail_copyForward(arr + prest - lblock, arr + prest, lrest);
            prest = pidx;
            lrest = lblock * nblock2;
            frest = 0;
        }
        else
            lrest += lblock * nblock2;
        grail_MergeLeftWithXBuf(arr + prest, lrest, llast, -lblock, cmp);
    }
    else
        grail_copyForward(arr + prest - lblock, arr + prest, lrest);
}

// Sorts arr[0, L) into runs of 2K (the last one shorter), using arr[-K .. -1] as swap space (or the
// external buffer); on return the swap space is back at arr[-K .. -1], in some order.
template <class T, class Cmp>
void grail_BuildBlocks(T* arr, int L, int K, T* extbuf, int LExtBuf, Cmp& cmp)
{
    int kbuf = K < LExtBuf ? K : LExtBuf;
    while ((kbuf & (kbuf - 1)) != 0)
        kbuf &= kbuf - 1; // largest power of two not above it
    if (kbuf < 2)
        kbuf = 0; // the first pass moves pairs two places left: one spare element is not enough
    int h;
    if (kbuf != 0)
    {
        grail_copyForward(extbuf, arr - kbuf, kbuf);
        for (int m = 1; m < L; m += 2)
        {
            int u = cmp(arr[m - 1], arr[m]) > 0 ? 1 : 0;
            arr[m - 3] = arr[m - 1 + u];
            arr[m - 2] = arr[m - u];
        }
        if (L % 2 != 0)
            arr[L - 3] = arr[L - 1];
        arr -= 2;
        for (h = 2; h < kbuf; h *= 2)
        {
            int p0 = 0;
            int p1 = L - 2 * h;
            while (p0 <= p1)
            {
                grail_MergeLeftWithXBuf(arr + p0, h, h, -h, cmp);
                p0 += 2 * h;
            }
            int rest = L - p0;
            if (rest > h)
                grail_MergeLeftWithXBuf(arr + p0, h, rest - h, -h, cmp);
            else
                for (; p0 < L; p0++)
                    arr[p0 - h] = arr[p0];
            arr -= h;
        }
        grail_copyForward(arr + L, extbuf, kbuf);
    }
    else
    {
        for (int m = 1; m < L; m += 2)
        {
            int u = cmp(arr[m - 1], arr[m]) > 0 ? 1 : 0;
            grail_swap1(arr + (m - 3), arr + (m - 1 + u));
            grail_swap1(arr + (m - 2), arr + (m - u));
        }
        if (L % 2 != 0)
            grail_swap1(arr + (L - 1), arr + (L - 3));
        arr -= 2;
        h = 2;
    }
    for (; h < K; h *= 2)
    {
        int p0 = 0;
        int p1 = L - 2 * h;
        while (p0 <= p1)
        {
            grail_MergeLeft(arr + p0, h, h, -h, cmp);
            p0 += 2 * h;
        }
        int rest = L - p0;
        if (rest > h)
            grail_MergeLeft(arr + p0, h, rest - h, -h, cmp);
        else
            grail_rotate(arr + p0 - h, h, rest);
        arr -= h;
    }
    int restk = L % (2 * K);
    int p = L - restk;
    if (restk <= K)
        grail_rotate(arr + p, restk, K);
    else
        grail_MergeRight(arr + p, K, restk - K, K, cmp);
    while (p > 0)
    {
        p -= 2 * K;
        grail_MergeRight(arr + p, K, K, K, cmp);
    }
}

// Block merge through the internal buffer arr[-lblock .. -1] (havebuf) or by rotations (no buffer).
// Arguments as for grail_MergeBuffersLeftWithXBuf.
template <class T, class Cmp>
void grail_MergeBuffersLeft(T* keys, T* midkey, T* arr, int nblock, int lblock, bool havebuf, int nblock2,
                            int llast, Cmp& cmp)
{
    if (nblock == 0)
    {
        int l = nblock2 * lblock;
        if (havebuf)
            grail_MergeLeft(arr, l, llast, -lblock, cmp);
        else
            grail_MergeWithoutBuffer(arr, l, llast, cmp);
        return;
    }

    int lrest = lblock;
    int frest = cmp(keys[0], *midkey) < 0 ? 0 : 1;
    int pidx = lblock;
    for (int cidx = 1; cidx < nblock; cidx++, pidx += lblock)
    {
        int prest = pidx - lrest;
        int fnext = cmp(keys[cidx], *midkey) < 0 ? 0 : 1;
        if (fnext == frest)
        {
            if (havebuf)
                grail_swapN(arr + prest - lblock, arr + prest, lrest);
            lrest = lblock;
        }
        else if (havebuf)
            grail_SmartMergeWithBuffer(arr + prest, &lrest, &frest, lblock, lblock, cmp);
        else
            grail_SmartMergeWithoutBuffer(arr + prest, &lrest, &frest, lblock, cmp);
    }
    int prest = pidx - lrest;
    if (llast != 0)
    {
        if (frest != 0)
        {
            if (havebuf)
                grail_swapN(arr + prest - lblock, arr + prest, lrest);
            prest = pidx;
            lrest = lblock * nblock2;
            frest = 0;
        }
        else
            lrest += lblock * nblock2;
        if (havebuf)
            grail_MergeLeft(arr + prest, lrest, llast, -lblock, cmp);
        else
            grail_MergeWithoutBuffer(arr + prest, lrest, llast, cmp);
    }
    else if (havebuf)
        grail_swapN(arr + prest, arr + (prest - lblock), lrest);
}

template <class T, class Cmp>
void grail_SortIns(T* arr, int len, Cmp& cmp)
{
    for (int i = 1; i < len; i++)
        for (int j = i - 1; j >= 0 && cmp(arr[j + 1], arr[j]) < 0; j--)
            grail_swap1(arr + j, arr + (j + 1));
}

// For arrays with fewer than 4 distinct elements: sorts pairs, then merges runs of 2, 4, 8, ...
template <class T, class Cmp>
void grail_LazyStableSort(T* arr, int L, Cmp& cmp)
{
    for (int m = 1; m < L; m += 2)
        if (cmp(arr[m - 1], arr[m]) > 0)
            grail_swap1(arr + (m - 1), arr + m);
    for (int h = 2; h < L; h *= 2)
    {
        int m = 0;
        for (; m <= L - 2 * h; m += 2 * h)
            grail_MergeWithoutBuffer(arr + m, h, h, cmp);
        if (L - m > h)
            grail_MergeWithoutBuffer(arr + m, h, L - m - h, cmp);
    }
}

// Merges neighbouring runs of length LL of arr[0, len) into runs of 2LL by the block method. The keys
// tag the blocks ((2 LL / lblock) + 1 of them are available); LL and the key count are powers of two.
template <class T, class Cmp>
void grail_CombineBlocks(T* keys, T* arr, int len, int LL, int lblock, bool havebuf, T* xbuf, Cmp& cmp)
{
    int M = len / (2 * LL);
    int lrest = len % (2 * LL);
    if (lrest <= LL)
    {
        len -= lrest;
        lrest = 0;
    }
    if (xbuf != nullptr)
        grail_copyForward(xbuf, arr - lblock, lblock);
    for (int b = 0; b <= M; b++)
    {
        if (b == M && lrest == 0)
            break;
        T* arr1 = arr + b * 2 * LL;
        int NBlk = (b == M ? lrest : 2 * LL) / lblock;
        grail_SortIns(keys, NBlk + (b == M ? 1 : 0), cmp);
        int midkey = LL / lblock;
        // Selection sort of the blocks by their first elements, ties broken by key order.
        for (int u = 1; u < NBlk; u++)
        {
            int p = u - 1;
            for (int v = u; v < NBlk; v++)
            {
                int kc = cmp(arr1[p * lblock], arr1[v * lblock]);
                if (kc > 0 || (kc == 0 && cmp(keys[p], keys[v]) > 0))
                    p = v;
            }
            if (p != u - 1)
            {
                grail_swapN(arr1 + (u - 1) * lblock, arr1 + p * lblock, lblock);
                grail_swap1(keys + (u - 1), keys + p);
                if (midkey == u - 1 || midkey == p)
                    midkey ^= (u - 1) ^ p;
            }
        }
        int nbl2 = 0, llast = 0;
        if (b == M)
            llast = lrest % lblock;
        if (llast != 0)
            while (nbl2 < NBlk && cmp(arr1[NBlk * lblock], arr1[(NBlk - nbl2 - 1) * lblock]) < 0)
                nbl2++;
        if (xbuf != nullptr)
            grail_MergeBuffersLeftWithXBuf(keys, keys + midkey, arr1, NBlk - nbl2, lblock, nbl2, llast, cmp);
        else
            grail_MergeBuffersLeft(keys, keys + midkey, arr1, NBlk - nbl2, lblock, havebuf, nbl2, llast, cmp);
    }
    if (xbuf != nullptr)
    {
        for (int p = len; --p >= 0;)
            arr[p] = arr[p - lblock];
        grail_copyForward(arr - lblock, xbuf, lblock);
    }
    else if (havebuf)
        while (--len >= 0)
            grail_swap1(arr + len, arr + len - lblock);
}

// Sorts arr[0, Len) stably into ascending order of cmp. extbuf (may be null) is optional scratch space
// of LExtBuf elements.
template <class T, class Cmp>
void grail_commonSort(T* arr, int Len, T* extbuf, int LExtBuf, Cmp cmp)
{
    if (Len < 16)
    {
        grail_SortIns(arr, Len, cmp);
        return;
    }
    if (extbuf == nullptr)
        LExtBuf = 0;

    int lblock = 1;
    while (static_cast<long long>(lblock) * lblock < Len)
        lblock *= 2;
    int nkeys = (Len - 1) / lblock + 1;
    int findkeys = grail_FindKeys(arr, Len, nkeys + lblock, cmp);
    bool havebuf = true;
    if (findkeys < nkeys + lblock)
    {
        if (findkeys < 4)
        {
            grail_LazyStableSort(arr, Len, cmp);
            return;
        }
        nkeys = lblock;
        while (nkeys > findkeys)
            nkeys /= 2;
        havebuf = false;
        lblock = 0;
    }
    int ptr = lblock + nkeys;
    int cbuf = havebuf ? lblock : nkeys;
    if (havebuf)
        grail_BuildBlocks(arr + ptr, Len - ptr, cbuf, extbuf, LExtBuf, cmp);
    else
        grail_BuildBlocks(arr + ptr, Len - ptr, cbuf, static_cast<T*>(nullptr), 0, cmp);

    // Runs of 2 * cbuf are built.
    while (Len - ptr > (cbuf *= 2))
    {
        int lb = lblock;
        bool chavebuf = havebuf;
        if (!havebuf)
        {
            if (nkeys > 4 && nkeys / 8 * nkeys >= cbuf)
            {
                lb = nkeys / 2;
                chavebuf = true;
            }
            else
            {
                int nk = 1;
                long long s = static_cast<long long>(cbuf) * findkeys / 2;
                while (nk < nkeys && s != 0)
                {
                    nk *= 2;
                    s /= 8;
                }
                lb = (2 * cbuf) / nk;
            }
        }
        grail_CombineBlocks(arr, arr + ptr, Len - ptr, cbuf, lb, chavebuf,
                            chavebuf && lb <= LExtBuf ? extbuf : nullptr, cmp);
    }
    grail_SortIns(arr, ptr, cmp);
    grail_MergeWithoutBuffer(arr, ptr, Len - ptr, cmp);
}

// Without an external buffer, as every caller in the framework uses it.
template <class T, class Cmp>
void grail_commonSort(T* arr, int Len, Cmp cmp)
{
    grail_commonSort(arr, Len, static_cast<T*>(nullptr), 0, cmp);
}

} // namespace nemra
