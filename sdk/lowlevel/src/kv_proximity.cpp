#include "kv_proximity.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <initializer_list>

namespace kvr {

namespace {

constexpr int kAxes = 3;

// Proxy flags. A proxy that is not placed has its endpoints out of the axis lists: it was added
// and its box never taken yet, or its box is not finite.
constexpr std::uint32_t kPlaced = 1u << 0;
constexpr std::uint32_t kRemoved = 1u << 1;
// Taken by this update and waiting to be merged into the lists.
constexpr std::uint32_t kPlacing = 1u << 2;
// In the moved list, with a box set since the last update.
constexpr std::uint32_t kMoved = 1u << 3;
// Partners were appended to the overlap set out of order; it is sorted before anyone reads it.
constexpr std::uint32_t kUnsortedOverlaps = 1u << 4;
// The box set last has a corner that is not finite; the update takes the proxy out of the lists.
constexpr std::uint32_t kNotFinite = 1u << 5;

constexpr int kNoProxy = kv_none;

// An overlap found while new boxes are merged in. Begun records go out sorted by (a, rank), which
// is the order in which walking each new box in from the head of the lists would find them.
struct FoundPair {
    int a;
    int b;
    std::uint64_t rank;
};
// Ranks of partners that were in the lists already come after those of other new boxes.
constexpr std::uint64_t kListedRankBase = std::uint64_t(1) << 32;

// An endpoint as its axis list holds it, at its place: its key, and its number, which names its
// box and whether it is the min or the max. A walk reads and shifts the two together.
struct kv_endpoint {
    float key;
    int endpoint;
};

// A box's corners on one axis.
struct kv_interval {
    float lo;
    float hi;
};

// Scratch of the axes placed at once, defined with them.
struct AtOnceScratch;

// A new box open in the merge sweep along x: its corners on the axis the sweep asks first, and
// its id.
struct OpenBox {
    float lo;
    float hi;
    int id;
};

} // namespace

struct kv_context {
    kv_slot_list proxies;
    // Per axis, the sorted list of `listed` places, and for each endpoint of every proxy slot its
    // place there, or kv_none while it is out of the list. Room for `endpointCapacity` of each.
    // The list is sorted by key, with a max before a min where keys are equal.
    kv_endpoint* slots[kAxes];
    int* places[kAxes];
    int listed[kAxes];
    // Endpoints taken out of an axis list whose places still hold a hole (see `unlink`), until
    // the list is closed up.
    int holes[kAxes];
    // Per axis and proxy slot, the box's corners as this update places them: a walk reads the
    // interval of a box it passes here, in an array a twelfth of the size of the proxies.
    kv_interval* targets[kAxes];
    int endpointCapacity;
    // Blocks of kPooledOverlaps partners, for overlap sets that outgrow their record.
    kv_pool overlapBlocks;
    // Ids of the proxies whose box was set since the last update, in the order of setting, each
    // once; the update sorts them. A set would cost a search for every box set.
    kv_array moved;
    kv_array removals;
    kv_array begun;
    kv_array ended;
    // Scratch of the merge of new boxes, kept from update to update.
    kv_array placing;
    kv_array found;
    std::uint32_t nextSequence;
    // The intervals open during the merge sweep along x: those of boxes already in the lists
    // threaded through the proxies, and those of new boxes in an array of `OpenBox`, in no order,
    // each new box's place in it kept in its record's `openPrevious`. A new box starts where every
    // new box of its column is open (they share their x), so the sweep reads these most: from the
    // array, with the interval it asks first beside each id, it reads no record but of a box that
    // meets there. The array lies on the stack of the sweep, or in `newOpenStorage` when more
    // boxes are open at once than that holds.
    int listedOpenHead;
    int listedOpenTail;
    OpenBox* newOpen;
    int newOpenCount;
    kv_array newOpenStorage;
    // Scratch of the axes whose moved endpoints are placed at once (see `placeAllAtOnce`), made the
    // first time an update does so and kept from update to update.
    AtOnceScratch* atOnce;
    // Which way the moved endpoints are sorted: chosen by the update, or forced (for checks).
    kv_sort_mode sortMode;
    // The places passed by the walks of the last update, counted when it walked one by one and
    // estimated when it placed at once (see `placesAllAtOnce`).
    long long passed;
    // The overlap sets may not say what the lists do: a group changed since the last update, or
    // memory for an overlap set was refused once. Placing at once relies on them.
    bool overlapsUnlisted;
    bool overlapsRefused;
};

namespace {

kv_context* s_current = nullptr;
int s_contextCount = 0;
// The records of `kv_prox_get_pairs`; freed with the last context.
kv_array s_pairs {};

// The slot list holds kv_proxy records only, so its stride is known here.
kv_proxy* proxyOf(kv_context* context, int id) { return static_cast<kv_proxy*>(context->proxies.data) + id; }

int* movedIds(kv_context* context) { return static_cast<int*>(context->moved.data); }

bool isLive(kv_context* context, int id)
{
    return context && kv_list_is_used(&context->proxies, id) && !(proxyOf(context, id)->flags & kRemoved);
}

// The order of the axis lists: by key, and a max before a min of the same key, so that boxes that
// only touch are never on the overlapping side of each other.
bool sortsBefore(float aKey, int a, float bKey, int b)
{
    return aKey < bKey || (aKey == bKey && !kv_endpoint_is_min(a) && kv_endpoint_is_min(b));
}

// A place whose endpoint was taken out holds a hole: the key it had, and a negative number whose
// low bit is the endpoint's, so that the list keeps its order and a walk passes the hole as it
// would have passed the endpoint, shifting it along but crossing nothing there.
inline int holeOf(int e) { return (e & 1) - 2; }
inline bool isHole(int endpoint) { return endpoint < 0; }

// Takes an endpoint out of its list, leaving a hole. An endpoint that was never placed, as when a
// merge ran out of memory before its axis, is left alone.
void unlink(kv_context* context, int axis, int e)
{
    int* places = context->places[axis];
    const int place = places[e];
    if (place == kv_none)
        return;
    context->slots[axis][place].endpoint = holeOf(e);
    places[e] = kv_none;
    ++context->holes[axis];
}

// Closes up a list over its holes once they are an eighth of it, or every list over all of them
// when `all`; the rest keep their order. Each pass over a list so follows at least an eighth of
// its length in removals, and taking out one box costs no pass of its own.
void closeHoles(kv_context* context, bool all)
{
    for (int axis = 0; axis < kAxes; ++axis) {
        if (context->holes[axis] == 0 || (!all && 8 * context->holes[axis] < context->listed[axis]))
            continue;
        kv_endpoint* slots = context->slots[axis];
        int* places = context->places[axis];
        int kept = 0;
        for (int i = 0; i < context->listed[axis]; ++i) {
            const kv_endpoint slot = slots[i];
            if (isHole(slot.endpoint))
                continue;
            slots[kept] = slot;
            places[slot.endpoint] = kept++;
        }
        context->listed[axis] = kept;
        context->holes[axis] = 0;
    }
}

bool overlapOnAxis(const kv_proxy* p, const kv_proxy* q, int axis)
{
    return p->lo[axis] < q->hi[axis] && q->lo[axis] < p->hi[axis];
}

// The axis that the merge's sweep along x asks first of every box open where a new one starts:
// boxes open together share x, and of the other two z fails most often.
constexpr int kFirstAskedAxis = 2;

// Strict overlap of the stored corners on all three axes.
bool kv_prox_overlap(const kv_proxy* p, const kv_proxy* q)
{
    return overlapOnAxis(p, q, kFirstAskedAxis) && overlapOnAxis(p, q, 1) && overlapOnAxis(p, q, 0);
}

// An overlap set holds two partners in the proxy record. One that outgrows it takes a block of
// kPooledOverlaps from the context's pool, whose pages hold 32 blocks, so that boxes meeting their
// third partner in a step (links of a chain, boxes in a pile) seldom allocate; one that outgrows
// that block moves to storage of its own and doubles from there. Within the library a set whose
// capacity is kPooledOverlaps holds a pool block: it reaches that capacity only here.
constexpr int kPooledOverlaps = 32;

// Room for one more partner; false when memory is refused.
bool makeOverlapRoom(kv_context* context, kv_intset* set)
{
    if (set->count < set->capacity)
        return true;
    if (set->capacity == kv_intset_local_capacity) {
        int* block = static_cast<int*>(kv_pool_alloc(&context->overlapBlocks));
        if (!block)
            return false;
        std::memcpy(block, set->local, sizeof set->local);
        set->data = block;
        set->capacity = kPooledOverlaps;
        return true;
    }
    if (set->capacity == kPooledOverlaps) {
        void* grown = kv_realloc(nullptr, 2 * kPooledOverlaps * sizeof(int));
        if (!grown)
            return false;
        std::memcpy(grown, set->data, kPooledOverlaps * sizeof(int));
        kv_pool_release(&context->overlapBlocks, set->data);
        set->data = static_cast<int*>(grown);
        set->capacity = 2 * kPooledOverlaps;
    }
    // Beyond, the set's own growth takes over.
    return true;
}

void freeOverlaps(kv_context* context, kv_intset* set)
{
    if (set->capacity == kPooledOverlaps) {
        kv_pool_release(&context->overlapBlocks, set->data);
        kv_intset_init(set);
    } else {
        kv_intset_free(set);
    }
}

void emit(kv_array* records, int a, const kv_proxy* pa, int b, const kv_proxy* pb)
{
    const int index = kv_array_push(records);
    if (index < 0)
        return;
    *static_cast<kv_pair*>(kv_array_at(records, index)) = kv_pair {a, pa->user, b, pb->user, nullptr};
}

// Each change is recorded once however many axes cross, because only a change of the overlap
// sets emits.
void kv_prox_pair_begin(kv_context* context, int a, int b)
{
    kv_proxy* pa = proxyOf(context, a);
    kv_proxy* pb = proxyOf(context, b);
    if (!makeOverlapRoom(context, &pa->overlaps) || !kv_intset_insert(&pa->overlaps, b)) {
        if (!kv_intset_contains(&pa->overlaps, b))
            context->overlapsRefused = true;
        return;
    }
    if (!makeOverlapRoom(context, &pb->overlaps) || !kv_intset_insert(&pb->overlaps, a)) {
        kv_intset_remove(&pa->overlaps, b);
        context->overlapsRefused = true;
        return;
    }
    emit(&context->begun, a, pa, b, pb);
}

void kv_prox_pair_end(kv_context* context, int a, int b)
{
    kv_proxy* pa = proxyOf(context, a);
    kv_proxy* pb = proxyOf(context, b);
    if (!kv_intset_remove(&pa->overlaps, b))
        return;
    kv_intset_remove(&pb->overlaps, a);
    emit(&context->ended, a, pa, b, pb);
}

// What a walk of one endpoint along its axis list knows of its own box.
struct Walk {
    kv_context* context;
    kv_endpoint* slots;
    int* places;
    int listed;
    const kv_interval* targets;
    int id;
    kv_proxy* p;
    int axis;
    // The other two axes, in the order in which a crossing tests them.
    int across[2];
    // p's corners on the walk's axis.
    float lo;
    float hi;
};

Walk walkOf(kv_context* context, int id, int axis)
{
    kv_proxy* p = proxyOf(context, id);
    return Walk {context, context->slots[axis], context->places[axis], context->listed[axis], context->targets[axis],
        id, p, axis, {(axis + 1) % kAxes, (axis + 2) % kAxes}, p->lo[axis], p->hi[axis]};
}

// Passing `f`, an endpoint of the other kind, towards overlap: the pair begins if the boxes as
// they are after this update overlap and their groups differ. The tests that most often fail come
// first: the other two axes, then the walk's own, where the crossing itself makes an overlap
// likely, and the group last, since few pairs share one. Inline, as it runs at every crossing.
//
// Neither crossing asks whether `f` is the walker's own: a walk never meets its own box's other
// endpoint, since a min sorts before its max, and that one would fail the group test here and the
// interval test of a crossing away.
//
// The intervals of the passed box come from the targets, which are the corners of its record and
// lie in arrays small enough to stay near; its record is read for the group alone.
inline bool meetsTarget(const Walk& w, int q, int axis)
{
    const kv_interval& other = w.context->targets[axis][q];
    return w.p->lo[axis] < other.hi && other.lo < w.p->hi[axis];
}

inline void crossTowards(const Walk& w, int f)
{
    const int q = kv_endpoint_proxy(f);
    if (meetsTarget(w, q, w.across[0]) && meetsTarget(w, q, w.across[1]) && w.lo < w.targets[q].hi
        && w.targets[q].lo < w.hi && w.p->group != proxyOf(w.context, q)->group)
        kv_prox_pair_begin(w.context, w.id, q);
}

// Passing `f`, an endpoint of the other kind, away from overlap: the pair ends if the final
// intervals are apart on this axis. The targets hold the passed box's corners on the axis, so the
// test needs no look-up of its record, and only a partner in the overlap set can end.
inline void crossAway(const Walk& w, int f)
{
    const int q = kv_endpoint_proxy(f);
    const kv_interval passed = w.targets[q];
    if (w.lo < passed.hi && passed.lo < w.hi)
        return;
    if (kv_intset_contains(&w.p->overlaps, q))
        kv_prox_pair_end(w.context, w.id, q);
}

// Whether a walk of an endpoint of the given kind to `key` passes the endpoint at `place`. The list
// order (see sortsBefore) with the walker's kind known: of one kind, equal keys are never passed;
// of the other, a max sorts before a min of the same key, so only a walk away from overlap passes
// an equal key, and only of the other kind.
template <bool forward, bool isMin> bool passes(const Walk& w, int place, float key)
{
    constexpr bool away = forward == isMin;
    const float passed = w.slots[place].key;
    if (forward ? passed < key : key < passed)
        return true;
    return away && passed == key && kv_endpoint_is_min(w.slots[place].endpoint) != isMin;
}

// The same test for the four places from `place` up: a bit for each that is passed.
template <bool forward, bool isMin> int passesFour(const Walk& w, int place, __m128 key)
{
    constexpr bool away = forward == isMin;
    // Four places as two halves of key and endpoint, parted into the four keys and the four ends.
    const __m128 low = _mm_loadu_ps(&w.slots[place].key);
    const __m128 high = _mm_loadu_ps(&w.slots[place + 2].key);
    const __m128 passed = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    __m128 beyond = forward ? _mm_cmplt_ps(passed, key) : _mm_cmplt_ps(key, passed);
    if (away) {
        // An endpoint's low bit is 1 for a max: moved to the sign, it is a lane mask of maxes.
        const __m128i ends = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i kinds = _mm_slli_epi32(ends, 31);
        const __m128 maxes = _mm_castsi128_ps(_mm_srai_epi32(kinds, 31));
        const __m128 others = isMin ? maxes : _mm_andnot_ps(maxes, _mm_castsi128_ps(_mm_set1_epi32(-1)));
        beyond = _mm_or_ps(beyond, _mm_and_ps(_mm_cmpeq_ps(passed, key), others));
    }
    return _mm_movemask_ps(beyond);
}

// The place where a walk from `from` stops: the first it does not pass, or the end of the list.
// The list is sorted, so what a walk passes is one stretch from where it starts.
template <bool forward, bool isMin> int stopOf(const Walk& w, int from, float key)
{
    const __m128 wide = _mm_set1_ps(key);
    if (forward) {
        int place = from + 1;
        for (; place + 4 <= w.listed; place += 4) {
            const int passed = passesFour<forward, isMin>(w, place, wide);
            if (passed != 0xF) {
                // The lowest lane not passed.
                int lane = 0;
                while (passed >> lane & 1)
                    ++lane;
                return place + lane;
            }
        }
        while (place < w.listed && passes<forward, isMin>(w, place, key))
            ++place;
        return place;
    }
    int place = from - 1;
    for (; place >= 3; place -= 4) {
        const int passed = passesFour<forward, isMin>(w, place - 3, wide);
        if (passed != 0xF) {
            // The highest lane not passed.
            int lane = 3;
            while (passed >> lane & 1)
                --lane;
            return place - 3 + lane;
        }
    }
    while (place >= 0 && passes<forward, isMin>(w, place, key))
        --place;
    return place;
}

// Beyond this many partners, looking each one up costs more than asking at every crossing.
constexpr int kFewPartners = 8;

// The crossings of a walk away from overlap that has few partners: only a partner can end, so
// instead of asking at every crossing, each partner's endpoint of the other kind is looked up, and
// the pairs whose endpoint lies in the stretch passed and whose intervals are apart end in the
// order in which the walk passes them. False, with nothing done, when the walker has too many.
template <bool forward, bool isMin> bool endPassedPartners(const Walk& w, int from, int stop)
{
    const kv_intset& partners = w.p->overlaps;
    if (partners.count > kFewPartners)
        return false;
    struct Passed {
        int place;
        int id;
    };
    Passed ending[kFewPartners];
    int count = 0;
    const int* ids = kv_intset_values(&partners);
    for (int i = 0; i < partners.count; ++i) {
        const int q = ids[i];
        const int place = w.places[isMin ? kv_max_endpoint(q) : kv_min_endpoint(q)];
        if (!(forward ? from < place && place < stop : stop < place && place < from))
            continue;
        const kv_interval& other = w.targets[q];
        if (w.lo < other.hi && other.lo < w.hi)
            continue;
        // Kept in the order of passing: few, so each goes in by insertion.
        int at = count++;
        for (; at > 0 && (forward ? ending[at - 1].place > place : ending[at - 1].place < place); --at)
            ending[at] = ending[at - 1];
        ending[at] = Passed {place, q};
    }
    for (int i = 0; i < count; ++i)
        kv_prox_pair_end(w.context, w.id, ending[i].id);
    return true;
}

// From this many places on, a walk that crosses nothing moves its stretch with one block move.
constexpr int kLeastBlockShift = 16;

// Moves the places [first, last] by one place against `ahead`, noting each endpoint's new place
// from where it was before the block moves. Out of line, so that the walks that call it keep the
// registers they had.
KVR_NOINLINE void shiftAsBlock(kv_endpoint* slots, int* places, int first, int last, int ahead)
{
    for (int i = first; i <= last; ++i) {
        const int passed = slots[i].endpoint;
        if (!isHole(passed))
            places[passed] = i - ahead;
    }
    std::memmove(slots + first - ahead, slots + first, std::size_t(last - first + 1) * sizeof(kv_endpoint));
}

// Moves an endpoint of p, a min when `isMin`, to `key`: away from the head when `forward`. The
// walk passes every endpoint that sorts between the old place and the new, shifting each by one
// place towards the old, and crosses those of the other kind in the order it passes them. A min
// moving towards the head or a max moving away can only begin pairs; the other two walks can only
// end them.
//
// The stretch passed is found first, four keys at a time, so that no step waits on a guess at
// where the walk ends; the stretch is then shifted by one place, and a box is read only at a
// crossing.
template <bool forward, bool isMin> void walk(const Walk& w, int e, float key)
{
    constexpr bool away = forward == isMin;
    kv_endpoint* const slots = w.slots;
    int* const places = w.places;
    const int from = places[e];
    const int stop = stopOf<forward, isMin>(w, from, key);
    w.context->passed += forward ? stop - from - 1 : from - stop - 1;
    const int place = forward ? stop - 1 : stop + 1;
    // Each passed endpoint is read before its old place is written, so no load waits on a store.
    constexpr int ahead = forward ? 1 : -1;
    if (away && endPassedPartners<forward, isMin>(w, from, stop)) {
        // Nothing is crossed here, so a long stretch moves as one block, after each passed
        // endpoint's new place has been noted from where it was; a short one is not worth the call.
        const int first = forward ? from + 1 : place;
        const int last = forward ? place : from - 1;
        if (last - first + 1 >= kLeastBlockShift) {
            shiftAsBlock(slots, places, first, last, ahead);
        } else {
            for (int i = from; i != place; i += ahead) {
                const kv_endpoint passed = slots[i + ahead];
                slots[i] = passed;
                if (!isHole(passed.endpoint))
                    places[passed.endpoint] = i;
            }
        }
        slots[place] = kv_endpoint {key, e};
        places[e] = place;
        return;
    }
    for (int i = from; i != place; i += ahead) {
        const kv_endpoint passed = slots[i + ahead];
        const int f = passed.endpoint;
        slots[i] = passed;
        if (isHole(f))
            continue;
        places[f] = i;
        if (kv_endpoint_is_min(f) != isMin) {
            if (away)
                crossAway(w, f);
            else
                crossTowards(w, f);
        }
    }
    slots[place] = kv_endpoint {key, e};
    places[e] = place;
}

float keyOf(const Walk& w, int e) { return w.slots[w.places[e]].key; }

void kv_prox_sort_max(const Walk& w)
{
    const int e = kv_max_endpoint(w.id);
    const float key = keyOf(w, e);
    if (w.hi == key)
        return;
    if (w.hi > key)
        walk<true, false>(w, e, w.hi);
    else
        walk<false, false>(w, e, w.hi);
}

// Moves one box's endpoints on one axis. The min moves first when it goes towards the head and
// last when it goes away, so that a min never passes its own max.
void kv_prox_sort_min(const Walk& w)
{
    const int e = kv_min_endpoint(w.id);
    const float key = keyOf(w, e);
    if (w.lo == key) {
        kv_prox_sort_max(w);
    } else if (w.lo < key) {
        walk<false, true>(w, e, w.lo);
        kv_prox_sort_max(w);
    } else {
        kv_prox_sort_max(w);
        walk<true, true>(w, e, w.lo);
    }
}

// ---- Placing the moved endpoints at once
//
// When most boxes move, as the links of chains swinging together do, walking their endpoints in
// turn makes each one pass those of every box of its cluster not moved yet: a cluster that moves
// further than it is wide costs the square of its size in places passed and in crossings, most of
// them undone by the walks after, although the order hardly changes. The walks are then worked out
// rather than made, with the same outcome to the last record:
//
// - Walk t moves endpoint e from key `from` to key `to`, and at that moment every other endpoint
//   stands at its new key if it walked before t and at its old key otherwise. The list is always
//   in order, so e passes exactly the endpoints whose key at that moment sorts between its old
//   place and its new one.
// - Among endpoints of one key and kind the order follows from how each came: a walk away from
//   the head lands before the endpoints of its new key and kind, a walk towards the head after
//   them, and the others keep their order. So the final list is one merge of the endpoints that
//   stayed with those that walked, sorted by key, kind and that rule.
// - A pair changes only if its overlap does, and then the order of a min and a max of the two
//   differs between the lists before and after on some axis (the overlap sets say what the lists
//   before did). Those pairs are found among the pairs of endpoints whose order the update turns
//   round: the insertion that sorts the walked endpoints meets each such pair among them once, and
//   the endpoints that stayed are passed by the walked ones' moves through their own list.
// - For each such pair the crossings of its four endpoints on each axis follow from their keys and
//   the order of the walks, and its change is made at the first crossing at which the walks one by
//   one would make it: for a pair that begins, the first towards overlap; for one that ends, the
//   first away from it on the first axis where the boxes end apart. The changes are then made in
//   the order of the walks, and within a walk in the order it passes the other endpoints.
//
// A pair whose boxes overlap without its being listed, as when the library ran out of memory for
// an overlap set or a group changed under two overlapping boxes, would be begun by a crossing that
// turns no order round; after either, the next update walks one by one (see `placesAllAtOnce`).

// One walk, in the order the walks one by one would make them.
struct AtOnceWalk {
    int e;
    float from;
    float to;
    // Endpoints of the other kind that stayed and stood before e's old place: where the scan of
    // those e passes starts.
    int otherStayed;
};

// A walked endpoint's place in the new list (see `landingOrder`), with its box and its walk.
struct Landing {
    std::uint64_t order;
    int proxy;
    int walk;
};

struct AtOnceAxis {
    // Per endpoint of every proxy slot: the walk that moves it on this axis, or kv_none; kv_none
    // everywhere between updates.
    int* walkIndex;
    AtOnceWalk* walks;
    int walkCount;
    // The walked endpoints' places in the new list (see `landingOrder`), and the endpoints that
    // stayed, by kind (index 1 for mins), in the order of the list.
    Landing* order;
    int walked;
    kv_endpoint* stayed[2];
    int stayedCount[2];
};

// A pair's change, at the crossing that makes it.
struct AtOnceChange {
    int axis;
    int walk;
    int walker;
    int other;
    // Where the walker passes the other box's endpoint: its key at the time and its rank among
    // endpoints of that key (see `standingOf`).
    float key;
    int rank;
    int order;
    bool forward;
    bool begins;
};

struct AtOnceScratch {
    AtOnceAxis axes[kAxes];
    // Per axis, the room of its arrays: for every endpoint of the proxy slots, for walks and for
    // the endpoints of each kind that stayed.
    int endpointCapacity[kAxes];
    int walkCapacity[kAxes];
    int stayedCapacity[kAxes];
    kv_endpoint* arranged;
    int arrangedCapacity;
    // Pairs whose order turned round and that may change, as (smaller id) << 32 | larger id, and
    // the changes of those that do.
    std::uint64_t* candidates;
    int candidateCount;
    int candidateCapacity;
    AtOnceChange* changes;
    int changeCapacity;
    // Room of the merge that sorts the landings when they are far out of order (see
    // `mergeLandings`): the runs merged into, and per kind the next place of that kind in a run.
    Landing* merged;
    int* nextOfKind[2];
    int mergeCapacity;
};
template <typename T> bool growScratch(T*& array, int count)
{
    void* grown = kv_realloc(array, std::size_t(count > 0 ? count : 1) * sizeof(T));
    if (!grown)
        return false;
    array = static_cast<T*>(grown);
    return true;
}

void freeAtOnceScratch(AtOnceScratch* scratch)
{
    if (!scratch)
        return;
    for (AtOnceAxis& axis : scratch->axes) {
        kv_free(axis.walkIndex);
        kv_free(axis.walks);
        kv_free(axis.order);
        kv_free(axis.stayed[0]);
        kv_free(axis.stayed[1]);
    }
    kv_free(scratch->arranged);
    kv_free(scratch->candidates);
    kv_free(scratch->changes);
    kv_free(scratch->merged);
    kv_free(scratch->nextOfKind[0]);
    kv_free(scratch->nextOfKind[1]);
    kv_free(scratch);
}

// Room for `needed` elements; grows by a quarter at least, so that a world whose walks grow step
// by step takes a new block only now and then without holding twice what it needs.
int grownCapacity(int capacity, int needed) { return std::max(needed, capacity + capacity / 4); }

template <typename T> bool reserveScratch(T*& array, int& capacity, int needed)
{
    if (capacity >= needed)
        return true;
    const int grown = grownCapacity(capacity, needed);
    if (!growScratch(array, grown))
        return false;
    capacity = grown;
    return true;
}

bool growCandidates(AtOnceScratch* scratch, int needed)
{
    return reserveScratch(scratch->candidates, scratch->candidateCapacity, needed);
}

// Room for the walks of each axis over its list; null when memory is refused, and the update then
// walks one by one. An axis without walks takes nothing.
AtOnceScratch* atOnceScratch(kv_context* context, const int walks[kAxes])
{
    AtOnceScratch* scratch = context->atOnce;
    if (!scratch) {
        scratch = static_cast<AtOnceScratch*>(kv_malloc(sizeof(AtOnceScratch)));
        if (!scratch)
            return nullptr;
        std::memset(scratch, 0, sizeof(AtOnceScratch));
        context->atOnce = scratch;
    }
    int allWalks = 0;
    int mostListed = 0;
    for (int axis = 0; axis < kAxes; ++axis) {
        if (walks[axis] == 0)
            continue;
        AtOnceAxis& a = scratch->axes[axis];
        const int had = scratch->endpointCapacity[axis];
        if (had < context->endpointCapacity) {
            if (!growScratch(a.walkIndex, context->endpointCapacity))
                return nullptr;
            std::fill(a.walkIndex + had, a.walkIndex + context->endpointCapacity, kv_none);
            scratch->endpointCapacity[axis] = context->endpointCapacity;
        }
        // Room for a walk of every endpoint listed, which is as many as there can be while the
        // world keeps its size.
        if (scratch->walkCapacity[axis] < walks[axis]) {
            const int capacity
                = grownCapacity(scratch->walkCapacity[axis], std::max(walks[axis], context->listed[axis]));
            if (!growScratch(a.walks, capacity) || !growScratch(a.order, capacity))
                return nullptr;
            scratch->walkCapacity[axis] = capacity;
        }
        // A list holds one endpoint of each kind for every box placed in it, beside its holes.
        const int perKind = context->listed[axis] / 2 + 1;
        if (scratch->stayedCapacity[axis] < perKind) {
            const int capacity = grownCapacity(scratch->stayedCapacity[axis], perKind);
            if (!growScratch(a.stayed[0], capacity) || !growScratch(a.stayed[1], capacity))
                return nullptr;
            scratch->stayedCapacity[axis] = capacity;
        }
        allWalks += walks[axis];
        mostListed = std::max(mostListed, context->listed[axis]);
    }
    if (!reserveScratch(scratch->arranged, scratch->arrangedCapacity, mostListed))
        return nullptr;
    // Room for a candidate pair for every walk and for a change for every fourth, which a world
    // moving alike seldom needs more of.
    if (!growCandidates(scratch, allWalks) || !reserveScratch(scratch->changes, scratch->changeCapacity, allWalks / 4))
        return nullptr;
    return scratch;
}

// A key's bits turned so that they grow with the key, the two zeros made one. Placed boxes have
// finite keys that are not denormal (see `placingKey`).
std::uint32_t orderedBits(float key)
{
    const float k = key == 0.0f ? 0.0f : key;
    std::uint32_t bits;
    std::memcpy(&bits, &k, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// The place of a walked endpoint in the new list, as one number: its new key, its kind (a max
// first), then, among its key and kind, those landing from beyond (away from the head) in the
// reverse order of their walks before those landing from before in the order of theirs. The
// endpoints that stayed go between the two, which the merge sees to.
constexpr int kWalkBits = 30;
constexpr std::uint32_t kWalkMask = (1u << kWalkBits) - 1;

std::uint64_t landingOrder(const AtOnceWalk& walk, int t)
{
    const bool away = walk.to > walk.from;
    const std::uint32_t tie = away ? kWalkMask - std::uint32_t(t) : std::uint32_t(t);
    return std::uint64_t(orderedBits(walk.to)) << 32 | std::uint64_t(kv_endpoint_is_min(walk.e)) << 31
        | std::uint64_t(away ? 0 : 1) << kWalkBits | tie;
}

bool isMinOrder(std::uint64_t order) { return (order >> 31 & 1u) != 0; }

// The walks of one axis for the moved boxes, in the order of their ids, each box's endpoints in
// the order that `kv_prox_sort_min` moves them; walks that keep their key are left out.
int listWalks(kv_context* context, int axis, AtOnceWalk* walks)
{
    const kv_endpoint* slots = context->slots[axis];
    const int* places = context->places[axis];
    int count = 0;
    for (int i = 0; i < context->moved.count; ++i) {
        const int id = movedIds(context)[i];
        const kv_proxy* p = proxyOf(context, id);
        if (!(p->flags & kPlaced))
            continue;
        const int min = kv_min_endpoint(id);
        const int max = kv_max_endpoint(id);
        const float oldLo = slots[places[min]].key;
        const float oldHi = slots[places[max]].key;
        const float lo = p->lo[axis];
        const float hi = p->hi[axis];
        if (lo < oldLo)
            walks[count++] = AtOnceWalk {min, oldLo, lo, 0};
        if (hi != oldHi)
            walks[count++] = AtOnceWalk {max, oldHi, hi, 0};
        if (lo > oldLo)
            walks[count++] = AtOnceWalk {min, oldLo, lo, 0};
    }
    return count;
}

// The walks on one axis, for the choice between walking and placing at once. It reads what
// `listWalks` reads but writes nothing, and runs at every update that may place at once: a single
// function with a null output stops being put inline here and costs chains some 20,000
// instructions a step.
int countWalks(kv_context* context, int axis)
{
    const kv_endpoint* slots = context->slots[axis];
    const int* places = context->places[axis];
    int count = 0;
    for (int i = 0; i < context->moved.count; ++i) {
        const int id = movedIds(context)[i];
        const kv_proxy* p = proxyOf(context, id);
        if (!(p->flags & kPlaced))
            continue;
        count += int(slots[places[kv_min_endpoint(id)]].key != p->lo[axis])
            + int(slots[places[kv_max_endpoint(id)]].key != p->hi[axis]);
    }
    return count;
}

bool pushCandidate(AtOnceScratch* scratch, int p, int q)
{
    if (scratch->candidateCount == scratch->candidateCapacity && !growCandidates(scratch, scratch->candidateCount + 1))
        return false;
    const int lower = std::min(p, q);
    const int upper = std::max(p, q);
    scratch->candidates[scratch->candidateCount++] = std::uint64_t(std::uint32_t(lower)) << 32 | std::uint32_t(upper);
    return true;
}

bool apartOn(const kv_context* context, int axis, int p, int q)
{
    const kv_interval& a = context->targets[axis][p];
    const kv_interval& b = context->targets[axis][q];
    return !(a.lo < b.hi && b.lo < a.hi);
}

// Two boxes whose endpoints of different kinds changed order on `axis`, and that end overlapping
// along it: a candidate when the pair may begin (the boxes end overlapping on the other axes too,
// in groups that differ, and are not listed). The pairs that may end are the listed partners of
// moved boxes, taken apart (see `noteEndingPartners`). False when memory for it is refused.
inline bool noteTurned(kv_context* context, AtOnceScratch* scratch, int axis, int p, int q)
{
    if (p == q)
        return true;
    // The axis the merge asks first tells most boxes apart; then the other.
    const int first = axis == kFirstAskedAxis ? (axis + 1) % kAxes : kFirstAskedAxis;
    const int second = kAxes - axis - first;
    if (apartOn(context, first, p, q) || apartOn(context, second, p, q))
        return true;
    const kv_proxy* pp = proxyOf(context, p);
    if (pp->group == proxyOf(context, q)->group || kv_intset_contains(&pp->overlaps, q))
        return true;
    return pushCandidate(scratch, p, q);
}

// The listed partners of the moved boxes whose boxes end apart: the pairs that may end.
bool noteEndingPartners(kv_context* context, AtOnceScratch* scratch)
{
    for (int i = 0; i < context->moved.count; ++i) {
        const int p = movedIds(context)[i];
        const kv_proxy* pp = proxyOf(context, p);
        if (!(pp->flags & kPlaced))
            continue;
        const int* partners = kv_intset_values(&pp->overlaps);
        for (int k = 0; k < pp->overlaps.count; ++k) {
            const int q = partners[k];
            if ((apartOn(context, 0, p, q) || apartOn(context, 1, p, q) || apartOn(context, 2, p, q))
                && !pushCandidate(scratch, p, q))
                return false;
        }
    }
    return true;
}

// Notes the pair of a walked endpoint and one of the other kind that it passes in the sort of the
// landings, where the two boxes end overlapping on this axis: only such a pair may begin. The test
// is made here, before the call, as most pairs that turn round fail it.
inline bool noteLanding(
    kv_context* context, AtOnceScratch* scratch, int axis, const Landing& value, const kv_interval& own, int other)
{
    const kv_interval& there = context->targets[axis][other];
    return !(own.lo < there.hi && there.lo < own.hi) || noteTurned(context, scratch, axis, value.proxy, other);
}

// Sorts the landings by merging runs of doubling length, noting the same pairs of endpoints of
// different kinds whose order turns round as the insertion in `sortLandings` does. A landing taken
// from the later run passes every landing left in the earlier one; those of the other kind are
// reached through the next place of each kind, so the cost is that of the merge and of the pairs
// of different kinds, whatever the endpoints of one kind do among themselves. False when memory is
// refused.
bool mergeLandings(kv_context* context, AtOnceScratch* scratch, int axis)
{
    AtOnceAxis& a = scratch->axes[axis];
    const int count = a.walked;
    if (scratch->mergeCapacity < count + 1) {
        const int capacity = grownCapacity(scratch->mergeCapacity, count + 1);
        if (!growScratch(scratch->merged, capacity) || !growScratch(scratch->nextOfKind[0], capacity)
            || !growScratch(scratch->nextOfKind[1], capacity))
            return false;
        scratch->mergeCapacity = capacity;
    }
    Landing* const order = a.order;
    Landing* const merged = scratch->merged;
    int* const next[2] = {scratch->nextOfKind[0], scratch->nextOfKind[1]};
    const kv_interval* here = context->targets[axis];
    for (int width = 1; width < count; width *= 2) {
        for (int low = 0; low + width < count; low += 2 * width) {
            const int middle = low + width;
            const int high = std::min(low + 2 * width, count);
            // Landings are all distinct, so two runs in order need no merge.
            if (order[middle - 1].order < order[middle].order)
                continue;
            next[0][middle] = next[1][middle] = middle;
            for (int i = middle - 1; i >= low; --i) {
                const int kind = isMinOrder(order[i].order);
                next[kind][i] = i;
                next[!kind][i] = next[!kind][i + 1];
            }
            int i = low;
            int j = middle;
            int written = low;
            while (i < middle && j < high) {
                if (order[i].order < order[j].order) {
                    merged[written++] = order[i++];
                    continue;
                }
                const Landing value = order[j++];
                const int other = !isMinOrder(value.order);
                const kv_interval own = here[value.proxy];
                for (int f = next[other][i]; f < middle; f = next[other][f + 1])
                    if (!noteLanding(context, scratch, axis, value, own, order[f].proxy))
                        return false;
                merged[written++] = value;
            }
            while (i < middle)
                merged[written++] = order[i++];
            // What is left of the later run is in its place already.
            std::memcpy(order + low, merged + low, std::size_t(written - low) * sizeof(Landing));
        }
    }
    return true;
}

// Moves of landings the insertion in `sortLandings` makes, for each landing, before it merges.
constexpr long long kInsertionMovesPerLanding = 16;

// Sorts the landing orders, given in the order of the old list, noting every pair of endpoints of
// different kinds whose order turns round; false when memory is refused. Endpoints that move
// alike keep their order, so insertion costs little, and never more than the walks one by one:
// each pair that turns round is one that some walk passes. Where many endpoints of one key and
// kind change their order among themselves, as when every box of a large world shrinks or grows a
// little at once, insertion would pass each of them; beyond a few moves for every landing the
// rest is sorted by merging, which notes the pairs left to note.
bool sortLandings(kv_context* context, AtOnceScratch* scratch, int axis)
{
    AtOnceAxis& a = scratch->axes[axis];
    Landing* order = a.order;
    const kv_interval* here = context->targets[axis];
    long long budget = kInsertionMovesPerLanding * a.walked;
    for (int i = 1; i < a.walked; ++i) {
        const Landing value = order[i];
        if (order[i - 1].order <= value.order)
            continue;
        // The landings before i are sorted and their pairs noted; those from i on are as given,
        // so merging the whole turns round exactly the pairs not noted yet.
        if (budget < 0)
            return mergeLandings(context, scratch, axis);
        const bool isMin = isMinOrder(value.order);
        const kv_interval own = here[value.proxy];
        int j = i;
        for (; j > 0 && order[j - 1].order > value.order; --j) {
            const Landing passed = order[j - 1];
            if (isMinOrder(passed.order) != isMin && !noteLanding(context, scratch, axis, value, own, passed.proxy))
                return false;
            order[j] = passed;
        }
        budget -= i - j;
        order[j] = value;
    }
    return true;
}

// Every this many walks of an axis placed at once, the places the walk one by one would pass are
// counted, so that the next update can choose again (see `placesAllAtOnce`).
constexpr int kEstimateStride = 16;

// The places of a list between endpoint e's place, where its key is `from`, and the place its new
// key `to` sorts at on the side it goes, found by bisection: what its walk would pass there.
inline int placesBetween(const kv_endpoint* slots, int listed, int place, int e, float from, float to)
{
    int low = to > from ? place + 1 : 0;
    int high = to > from ? listed : place;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (sortsBefore(slots[middle].key, slots[middle].endpoint, to, e))
            low = middle + 1;
        else
            high = middle;
    }
    return to > from ? low - place - 1 : place - low;
}

// About the places the walks of one axis would pass one by one: for every kEstimateStride-th walk,
// the endpoints of the list as it stood between the walker's old place and its new key, found by
// bisection. Where boxes move alike that counts the endpoints of their cluster ahead of the walker,
// much as the walk passes those not moved yet and those moved before it.
long long estimatePasses(const kv_context* context, const AtOnceAxis& a, int axis)
{
    const kv_endpoint* slots = context->slots[axis];
    const int* places = context->places[axis];
    const int listed = context->listed[axis];
    long long passes = 0;
    for (int t = 0; t < a.walkCount; t += kEstimateStride) {
        const AtOnceWalk& walk = a.walks[t];
        passes += placesBetween(slots, listed, places[walk.e], walk.e, walk.from, walk.to);
    }
    return passes * kEstimateStride;
}

// Lists the walks of one axis, the endpoints that stayed and the walked ones' places in the new
// list, and notes the pairs whose order turns round. False when walking one by one is to be done.
bool prepareAxis(kv_context* context, AtOnceScratch* scratch, int axis)
{
    AtOnceAxis& a = scratch->axes[axis];
    a.walkCount = listWalks(context, axis, a.walks);
    a.walked = 0;
    a.stayedCount[0] = a.stayedCount[1] = 0;
    for (int t = 0; t < a.walkCount; ++t)
        a.walkIndex[a.walks[t].e] = t;
    if (a.walkCount == 0)
        return true;
    context->passed += estimatePasses(context, a, axis);
    const kv_endpoint* slots = context->slots[axis];
    for (int i = 0; i < context->listed[axis]; ++i) {
        const kv_endpoint slot = slots[i];
        if (isHole(slot.endpoint))
            continue;
        const int kind = kv_endpoint_is_min(slot.endpoint);
        const int t = a.walkIndex[slot.endpoint];
        if (t != kv_none) {
            a.walks[t].otherStayed = a.stayedCount[!kind];
            a.order[a.walked++] = Landing {landingOrder(a.walks[t], t), kv_endpoint_proxy(slot.endpoint), t};
        } else {
            a.stayed[kind][a.stayedCount[kind]++] = slot;
        }
    }
    if (!sortLandings(context, scratch, axis))
        return false;
    // A walked endpoint and one that stayed turn round where the walk passes it.
    const kv_interval* here = context->targets[axis];
    for (int t = 0; t < a.walkCount; ++t) {
        const AtOnceWalk& walk = a.walks[t];
        const int kind = kv_endpoint_is_min(walk.e);
        const kv_endpoint* other = a.stayed[!kind];
        const int p = kv_endpoint_proxy(walk.e);
        const kv_interval own = here[p];
        auto note = [&](int f) {
            const int q = kv_endpoint_proxy(f);
            return !(own.lo < here[q].hi && here[q].lo < own.hi) || noteTurned(context, scratch, axis, p, q);
        };
        if (walk.to > walk.from) {
            int i = walk.otherStayed;
            for (; i < a.stayedCount[!kind] && sortsBefore(other[i].key, other[i].endpoint, walk.to, walk.e); ++i)
                if (!note(other[i].endpoint))
                    return false;
        } else {
            int i = walk.otherStayed - 1;
            for (; i >= 0 && sortsBefore(walk.to, walk.e, other[i].key, other[i].endpoint); --i)
                if (!note(other[i].endpoint))
                    return false;
        }
    }
    return true;
}

// Where an endpoint stands while walk t of its axis is made: its key, and among endpoints of that
// key and kind its rank (landed from beyond, stood, landed from before) and its order within the
// rank, which is the order of the list.
struct Standing {
    float key;
    int rank;
    int order;
};

struct EndpointAt {
    int e;
    float from;
    float to;
    int walk;
    int place;
};

EndpointAt endpointAt(const kv_context* context, const AtOnceAxis& a, int axis, int e)
{
    const int place = context->places[axis][e];
    const float key = context->slots[axis][place].key;
    const int walk = a.walkIndex[e];
    return EndpointAt {e, key, walk == kv_none ? key : a.walks[walk].to, walk, place};
}

Standing standingOf(const EndpointAt& x, int t)
{
    if (x.walk != kv_none && x.walk < t) {
        const bool away = x.to > x.from;
        return Standing {x.to, away ? 0 : 2, away ? -x.walk : x.walk};
    }
    return Standing {x.from, 1, x.place};
}

float keyAt(const EndpointAt& x, int t) { return x.walk != kv_none && x.walk < t ? x.to : x.from; }

// A crossing of two endpoints of different kinds on one axis, made by the walk of `walker`.
struct Crossing {
    int walk;
    bool towards;
    Standing passed;
};

// The crossings of u and v, at most one at each one's walk: where a walk turns their order round.
int crossingsOf(
    const EndpointAt& u, const EndpointAt& v, Crossing* out, const EndpointAt** walkers, const EndpointAt** passed)
{
    int count = 0;
    for (int k = 0; k < 2; ++k) {
        const EndpointAt& w = k == 0 ? u : v;
        const EndpointAt& o = k == 0 ? v : u;
        if (w.walk == kv_none)
            continue;
        const float other = keyAt(o, w.walk);
        const bool before = sortsBefore(w.from, w.e, other, o.e);
        const bool after = sortsBefore(w.to, w.e, other, o.e);
        if (before == after)
            continue;
        const bool forward = w.to > w.from;
        out[count] = Crossing {w.walk, forward != kv_endpoint_is_min(w.e), standingOf(o, w.walk)};
        walkers[count] = &w;
        passed[count] = &o;
        ++count;
    }
    return count;
}

// The change of one candidate pair, at the first crossing that makes it; false when it does not
// change.
bool changeOf(const kv_context* context, const AtOnceScratch* scratch, int p, int q, AtOnceChange& change)
{
    const kv_proxy* pp = proxyOf(const_cast<kv_context*>(context), p);
    const bool listed = kv_intset_contains(&pp->overlaps, q);
    for (int axis = 0; axis < kAxes; ++axis) {
        const AtOnceAxis& a = scratch->axes[axis];
        if (a.walkCount == 0)
            continue;
        if (listed) {
            const kv_interval& x = context->targets[axis][p];
            const kv_interval& y = context->targets[axis][q];
            if (x.lo < y.hi && y.lo < x.hi)
                continue;
        }
        const EndpointAt ends[4]
            = {endpointAt(context, a, axis, kv_min_endpoint(p)), endpointAt(context, a, axis, kv_max_endpoint(q)),
                endpointAt(context, a, axis, kv_max_endpoint(p)), endpointAt(context, a, axis, kv_min_endpoint(q))};
        Crossing crossings[4];
        const EndpointAt* walkers[4];
        const EndpointAt* passed[4];
        int count = crossingsOf(ends[0], ends[1], crossings, walkers, passed);
        count += crossingsOf(ends[2], ends[3], crossings + count, walkers + count, passed + count);
        int first = -1;
        for (int i = 0; i < count; ++i)
            if (crossings[i].towards != listed && (first < 0 || crossings[i].walk < crossings[first].walk))
                first = i;
        if (first < 0)
            continue;
        const EndpointAt& walker = *walkers[first];
        change = AtOnceChange {axis, crossings[first].walk, kv_endpoint_proxy(walker.e),
            kv_endpoint_proxy(passed[first]->e), crossings[first].passed.key, crossings[first].passed.rank,
            crossings[first].passed.order, walker.to > walker.from, !listed};
        return true;
    }
    return false;
}

bool changesBefore(const AtOnceChange& x, const AtOnceChange& y)
{
    if (x.axis != y.axis)
        return x.axis < y.axis;
    if (x.walk != y.walk)
        return x.walk < y.walk;
    // One walk: in the order it passes the endpoints, which are all of the other kind.
    const bool xFirst
        = x.key < y.key || (x.key == y.key && (x.rank < y.rank || (x.rank == y.rank && x.order < y.order)));
    const bool yFirst
        = y.key < x.key || (y.key == x.key && (y.rank < x.rank || (y.rank == x.rank && y.order < x.order)));
    return x.forward ? xFirst : yFirst;
}

// Writes the new list of one axis: the endpoints that stayed, merged with the walked ones.
void arrangeAxis(kv_context* context, AtOnceScratch* scratch, int axis)
{
    AtOnceAxis& a = scratch->axes[axis];
    if (a.walkCount == 0)
        return;
    kv_endpoint* const arranged = scratch->arranged;
    const kv_endpoint* const stayedMax = a.stayed[0];
    const kv_endpoint* const stayedMin = a.stayed[1];
    int nextMax = 0;
    int nextMin = 0;
    int written = 0;
    int next = 0;
    for (;;) {
        // The next endpoint that stayed, in the order of the old list.
        const bool haveMax = nextMax < a.stayedCount[0];
        const bool haveMin = nextMin < a.stayedCount[1];
        const bool atEnd = !haveMax && !haveMin;
        kv_endpoint slot {0.0f, kv_none};
        if (!atEnd) {
            const bool takeMax = haveMax
                && (!haveMin
                    || sortsBefore(stayedMax[nextMax].key, stayedMax[nextMax].endpoint, stayedMin[nextMin].key,
                        stayedMin[nextMin].endpoint));
            slot = takeMax ? stayedMax[nextMax] : stayedMin[nextMin];
        }
        for (; next < a.walked; ++next) {
            const AtOnceWalk& walk = a.walks[a.order[next].walk];
            const bool away = walk.to > walk.from;
            if (!atEnd && !sortsBefore(walk.to, walk.e, slot.key, slot.endpoint)
                && !(away && walk.to == slot.key && kv_endpoint_is_min(walk.e) == kv_endpoint_is_min(slot.endpoint)))
                break;
            arranged[written++] = kv_endpoint {walk.to, walk.e};
        }
        if (atEnd)
            break;
        arranged[written++] = slot;
        if (kv_endpoint_is_min(slot.endpoint))
            ++nextMin;
        else
            ++nextMax;
    }
    std::memcpy(context->slots[axis], arranged, std::size_t(written) * sizeof(kv_endpoint));
    int* const places = context->places[axis];
    for (int i = 0; i < written; ++i)
        places[arranged[i].endpoint] = i;
    context->listed[axis] = written;
    context->holes[axis] = 0;
}

void clearWalkIndex(AtOnceScratch* scratch)
{
    for (AtOnceAxis& a : scratch->axes) {
        for (int t = 0; t < a.walkCount; ++t)
            a.walkIndex[a.walks[t].e] = kv_none;
        a.walkCount = 0;
    }
}

// Places the moved endpoints of every axis at once, making every change the walks one by one
// would make, in their order. False, with nothing changed, when walking one by one is to be done.
bool placeAllAtOnce(kv_context* context, const int walks[kAxes])
{
    AtOnceScratch* scratch = atOnceScratch(context, walks);
    if (!scratch)
        return false;
    scratch->candidateCount = 0;
    for (int axis = 0; axis < kAxes; ++axis) {
        if (!prepareAxis(context, scratch, axis) || (axis == kAxes - 1 && !noteEndingPartners(context, scratch))) {
            clearWalkIndex(scratch);
            return false;
        }
    }
    // A pair may turn round on several axes.
    std::uint64_t* candidates = scratch->candidates;
    std::sort(candidates, candidates + scratch->candidateCount);
    const int distinct = int(std::unique(candidates, candidates + scratch->candidateCount) - candidates);
    int changes = 0;
    for (int i = 0; i < distinct; ++i) {
        const int p = int(candidates[i] >> 32);
        const int q = int(candidates[i] & 0xFFFFFFFFu);
        if (changes == scratch->changeCapacity
            && !reserveScratch(scratch->changes, scratch->changeCapacity, changes + 1)) {
            clearWalkIndex(scratch);
            return false;
        }
        if (changeOf(context, scratch, p, q, scratch->changes[changes]))
            ++changes;
    }
    AtOnceChange* made = scratch->changes;
    std::sort(made, made + changes, changesBefore);
    for (int i = 0; i < changes; ++i) {
        if (made[i].begins)
            kv_prox_pair_begin(context, made[i].walker, made[i].other);
        else
            kv_prox_pair_end(context, made[i].walker, made[i].other);
    }
    for (int axis = 0; axis < kAxes; ++axis)
        arrangeAxis(context, scratch, axis);
    clearWalkIndex(scratch);
    return true;
}

// From this many boxes listed on, a burst of moves is estimated before it is walked (see
// `placesAllAtOnce`).
constexpr int kLeastBoxesToEstimate = 512;

// About the places this update's walks one by one would pass, before any is made: for every
// kEstimateStride-th moved box, the endpoints of each list between each of its endpoints' place and
// its new key, found by bisection.
long long estimateMovedPasses(const kv_context* context)
{
    long long passes = 0;
    const int* moved = static_cast<const int*>(context->moved.data);
    for (int i = 0; i < context->moved.count; i += kEstimateStride) {
        const int id = moved[i];
        const kv_proxy* p = static_cast<const kv_proxy*>(context->proxies.data) + id;
        if (!(p->flags & kPlaced))
            continue;
        for (int axis = 0; axis < kAxes; ++axis) {
            const kv_endpoint* slots = context->slots[axis];
            const int* places = context->places[axis];
            for (int e : {kv_min_endpoint(id), kv_max_endpoint(id)}) {
                const int place = places[e];
                const float from = slots[place].key;
                const float to = kv_endpoint_is_min(e) ? p->lo[axis] : p->hi[axis];
                if (to != from)
                    passes += placesBetween(slots, context->listed[axis], place, e, from, to);
            }
        }
    }
    return passes * kEstimateStride;
}

// Placing at once passes every place of the lists a few times and sorts the walked endpoints;
// walking passes what lies between each endpoint's old place and its new one. Where fewer than
// one endpoint in this many walks, walking costs less whatever the walks pass.
constexpr int kListedPerWalkAtMost = 8;
// Placing at once costs about as much as walking that passes this many places for every place of
// the lists it places and this many for every walk.
constexpr long long kPassesPerListed = 4;
constexpr long long kPassesPerWalk = 16;

// Moves the endpoints of every axis at once, where that is chosen or costs less; false when the
// update is to walk them one by one. An update places at once when many endpoints move and the
// walks of the update before passed many places, or would have, which is what clusters of boxes
// moving alike make them do; in a large world, also when its own walks would. A world whose walks
// stay short so never takes the scratch that placing at once needs.
bool placesAllAtOnce(kv_context* context)
{
    const bool listsAsOverlaps = !context->overlapsUnlisted;
    long long passed = context->passed;
    context->overlapsUnlisted = false;
    // Counted or estimated anew by this update.
    context->passed = 0;
    const bool chosen = context->sortMode == kv_sort_mode::chosen;
    if (context->sortMode == kv_sort_mode::oneByOne || !listsAsOverlaps || context->overlapsRefused)
        return false;
    // Placing at once needs walks for at least one endpoint in kListedPerWalkAtMost, and so more
    // places passed than twice those listed: an update that falls short of either is walked
    // without counting its walks.
    const int listed = context->listed[0] + context->listed[1] + context->listed[2];
    if (chosen && 2 * kAxes * context->moved.count * kListedPerWalkAtMost < listed)
        return false;
    // The update before says little of a burst that follows calm steps, as when a large world
    // falls asleep or wakes and every box's bounds change at once: its own walks are estimated. A
    // small world's burst costs little however it is walked, and is walked.
    if (chosen && passed < 2LL * listed
        && (listed < 2 * kAxes * kLeastBoxesToEstimate || (passed = estimateMovedPasses(context)) < 2LL * listed))
        return false;
    int walks = 0;
    int axisWalks[kAxes];
    long long walkedListed = 0;
    for (int axis = 0; axis < kAxes; ++axis) {
        axisWalks[axis] = countWalks(context, axis);
        walks += axisWalks[axis];
        if (axisWalks[axis] > 0)
            walkedListed += context->listed[axis];
    }
    if (walks == 0 || (chosen && walks * kListedPerWalkAtMost < listed))
        return false;
    if (chosen && passed < kPassesPerListed * walkedListed + kPassesPerWalk * walks)
        return false;
    return placeAllAtOnce(context, axisWalks);
}

void unlinkProxy(kv_context* context, int id)
{
    for (int axis = 0; axis < kAxes; ++axis) {
        unlink(context, axis, kv_min_endpoint(id));
        unlink(context, axis, kv_max_endpoint(id));
    }
    proxyOf(context, id)->flags &= ~kPlaced;
}

void releaseProxy(kv_context* context, int id)
{
    kv_proxy* p = proxyOf(context, id);
    if (p->flags & kPlaced)
        unlinkProxy(context, id);
    for (int i = 0; i < p->overlaps.count; ++i)
        kv_intset_remove(&proxyOf(context, kv_intset_values(&p->overlaps)[i])->overlaps, id);
    freeOverlaps(context, &p->overlaps);
    p->flags = 0;
    kv_list_release(&context->proxies, id);
}

// A box that is not finite leaves the lists, so that it neither overlaps nor blocks anything,
// and ends the pairs it had, in ascending partner id.
void parkProxy(kv_context* context, int id)
{
    kv_proxy* p = proxyOf(context, id);
    if (p->flags & kPlaced)
        unlinkProxy(context, id);
    while (p->overlaps.count > 0)
        kv_prox_pair_end(context, id, kv_intset_values(&p->overlaps)[0]);
}

// Room for `needed` elements at once, where the count is known before they are pushed: growing
// by doubling would copy the array a dozen times on the way and leave it up to twice as large.
// Room that falls short by a little still doubles, so that a world that keeps growing takes a
// new block only now and then.
bool reserveElements(kv_array* array, int needed)
{
    if (array->capacity >= needed)
        return true;
    const long long doubled = 2LL * array->capacity;
    return kv_array_resize(array, doubled > needed && doubled <= INT_MAX ? int(doubled) : needed);
}

// Leaves in the moved list the ids still moved (not removed since), in ascending order.
void sortMoved(kv_context* context)
{
    int* ids = movedIds(context);
    int kept = 0;
    for (int i = 0; i < context->moved.count; ++i) {
        kv_proxy* p = proxyOf(context, ids[i]);
        if (!(p->flags & kMoved))
            continue;
        p->flags &= ~kMoved;
        ids[kept++] = ids[i];
    }
    context->moved.count = kept;
    std::sort(ids, ids + kept);
}

// The corners of a box: false when they are not all finite. Far from the origin a small half
// extent vanishes in rounding; the box still reaches the floats on either side of its centre, so
// that it is never empty. A corner that rounded away from the centre lies at or beyond that float
// already; one that rounded back onto the centre, or is not a number, becomes that float.
bool cornersOf(const float centre[3], const float halfExtents[3], float lo[3], float hi[3])
{
    bool finite = true;
    for (int axis = 0; axis < kAxes; ++axis) {
        const float c = centre[axis];
        lo[axis] = c - halfExtents[axis];
        if (!(lo[axis] < c))
            lo[axis] = std::nextafter(c, -FLT_MAX);
        hi[axis] = c + halfExtents[axis];
        if (!(hi[axis] > c))
            hi[axis] = std::nextafter(c, FLT_MAX);
        finite = finite && std::isfinite(c) && std::isfinite(lo[axis]) && std::isfinite(hi[axis]);
    }
    return finite;
}

// Stores the corners of a box taken by this update as its targets; false when they are not all
// finite.
bool takeBox(kv_context* context, int id)
{
    const kv_proxy* p = proxyOf(context, id);
    if (p->flags & kNotFinite)
        return false;
    for (int axis = 0; axis < kAxes; ++axis)
        context->targets[axis][id] = kv_interval {p->lo[axis], p->hi[axis]};
    return true;
}

// ---- Merging new boxes into the lists
//
// Walking a new box in from the head of the lists would cost the whole list for each box. New
// boxes are instead sorted and merged in, one pass per axis, and the pairs they begin are found
// in the sweep along x, with the intervals open at each point kept in two lists: one of boxes
// already in the lists, one of new boxes.

// A box without width along x sorts its max before its min; it can overlap only boxes that are
// open across it, so it never needs to be open itself.
bool hasWidth(const kv_proxy* p) { return p->lo[0] < p->hi[0]; }

void openAppend(kv_context* context, int& head, int& tail, int id)
{
    kv_proxy* p = proxyOf(context, id);
    p->openPrevious = tail;
    p->openNext = kNoProxy;
    if (tail != kNoProxy)
        proxyOf(context, tail)->openNext = id;
    else
        head = id;
    tail = id;
}

void openRemove(kv_context* context, int& head, int& tail, int id)
{
    kv_proxy* p = proxyOf(context, id);
    if (p->openPrevious != kNoProxy)
        proxyOf(context, p->openPrevious)->openNext = p->openNext;
    else
        head = p->openNext;
    if (p->openNext != kNoProxy)
        proxyOf(context, p->openNext)->openPrevious = p->openPrevious;
    else
        tail = p->openPrevious;
}

// The array has room for the most new boxes open at once.
void newOpenAppend(kv_context* context, int id)
{
    kv_proxy* p = proxyOf(context, id);
    const int place = context->newOpenCount++;
    context->newOpen[place] = OpenBox {p->lo[kFirstAskedAxis], p->hi[kFirstAskedAxis], id};
    p->openPrevious = place;
}

// The last open new box takes the leaving one's place.
void newOpenRemove(kv_context* context, int id)
{
    OpenBox* boxes = context->newOpen;
    const int place = proxyOf(context, id)->openPrevious;
    const OpenBox last = boxes[--context->newOpenCount];
    boxes[place] = last;
    proxyOf(context, last.id)->openPrevious = place;
}

// Whether an open new box meets `p` on the axis the sweep asks first: `overlapOnAxis` with the
// open box's corners as the array holds them.
bool meetsFirstAsked(const kv_proxy* p, const OpenBox& open)
{
    return p->lo[kFirstAskedAxis] < open.hi && open.lo < p->hi[kFirstAskedAxis];
}

inline void recordFound(kv_context* context, int a, int b, std::uint64_t rank)
{
    const kv_proxy* pa = proxyOf(context, a);
    const kv_proxy* pb = proxyOf(context, b);
    if (!kv_prox_overlap(pa, pb) || pa->group == pb->group)
        return;
    const int index = kv_array_push(&context->found);
    if (index >= 0)
        *static_cast<FoundPair*>(kv_array_at(&context->found, index)) = FoundPair {a, b, rank};
}

// New endpoints are merged in the order of the lists, `sortsBefore`, and of ids where that ties,
// written as one unsigned number so that sorting them compares integers: the key's bits turned
// so that they grow with the key (the two zeros made one, as they compare equal), then the kind,
// a max before a min, then the id. Placed boxes have finite keys, and no corner of a box at
// least FLT_EPSILON wide is a denormal number, which the step's floating-point mode would count
// as zero.
float targetOf(const kv_interval* targets, int e)
{
    const kv_interval& box = targets[kv_endpoint_proxy(e)];
    return kv_endpoint_is_min(e) ? box.lo : box.hi;
}

std::uint64_t placingKey(const kv_interval* targets, int e)
{
    const float key = targetOf(targets, e) == 0.0f ? 0.0f : targetOf(targets, e);
    std::uint32_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    return std::uint64_t(bits) << 32 | std::uint64_t(kv_endpoint_is_min(e)) << 31 | std::uint32_t(kv_endpoint_proxy(e));
}

// Both orders are total (a box has one endpoint of each kind on an axis, and a pair is found
// once, with a rank of its own), so any sort gives the same sequence.
bool foundBefore(const FoundPair& a, const FoundPair& b) { return a.a != b.a ? a.a < b.a : a.rank < b.rank; }

// From this many new endpoints on, they are sorted by their bytes rather than by comparisons.
constexpr int kLeastRadixSorted = 4096;

// Sorts `keys` by their bytes, lowest first, through `scratch` of as many: a byte that every key
// shares takes no pass. The keys are distinct, so the order is the one any sort gives; the many
// new boxes of a large world's first step take a few passes rather than a comparison sort.
void radixSort(std::uint64_t* keys, std::uint64_t* scratch, int count)
{
    constexpr int kBytes = 8;
    constexpr int kDigits = 256;
    int counts[kBytes][kDigits] = {};
    for (int i = 0; i < count; ++i)
        for (int b = 0; b < kBytes; ++b)
            ++counts[b][(keys[i] >> (8 * b)) & 0xFFu];
    std::uint64_t* from = keys;
    std::uint64_t* to = scratch;
    for (int b = 0; b < kBytes; ++b) {
        int* const digits = counts[b];
        if (digits[(from[0] >> (8 * b)) & 0xFFu] == count)
            continue;
        int start = 0;
        for (int d = 0; d < kDigits; ++d) {
            const int n = digits[d];
            digits[d] = start;
            start += n;
        }
        for (int i = 0; i < count; ++i)
            to[digits[(from[i] >> (8 * b)) & 0xFFu]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys)
        std::memcpy(keys, from, sizeof(std::uint64_t) * std::size_t(count));
}

// Fills `placing` with the sorted endpoints of the `newBoxes` new boxes on one axis; false when
// memory ran out.
bool gatherPlacing(kv_context* context, int axis, int newBoxes)
{
    kv_array_clear(&context->placing);
    // A byte sort takes room for as many keys again, after the keys; the merge gives it back.
    const bool byBytes = 2 * newBoxes >= kLeastRadixSorted;
    if (!reserveElements(&context->placing, (byBytes ? 4 : 2) * newBoxes))
        return false;
    const kv_interval* targets = context->targets[axis];
    for (int i = 0; i < context->moved.count; ++i) {
        const int id = movedIds(context)[i];
        if (!(proxyOf(context, id)->flags & kPlacing))
            continue;
        for (const int e : {kv_min_endpoint(id), kv_max_endpoint(id)}) {
            const int index = kv_array_push(&context->placing);
            if (index < 0)
                return false;
            *static_cast<std::uint64_t*>(kv_array_at(&context->placing, index)) = placingKey(targets, e);
        }
    }
    std::uint64_t* keys = static_cast<std::uint64_t*>(context->placing.data);
    const int count = context->placing.count;
    if (byBytes && count >= kLeastRadixSorted && context->placing.capacity >= 2 * count)
        radixSort(keys, keys + count, count);
    else
        std::sort(keys, keys + count);
    return true;
}

int placingAt(const kv_context* context, int index)
{
    const std::uint64_t key = *static_cast<const std::uint64_t*>(kv_array_at(&context->placing, index));
    const int id = int(key & 0x7FFFFFFFu);
    return (key >> 31 & 1u) ? kv_min_endpoint(id) : kv_max_endpoint(id);
}

// Passing an endpoint of a listed box in the x sweep.
void sweepListed(kv_context* context, int f, std::uint32_t& listRank)
{
    const int q = kv_endpoint_proxy(f);
    const bool open = hasWidth(proxyOf(context, q));
    if (!kv_endpoint_is_min(f)) {
        if (open)
            openRemove(context, context->listedOpenHead, context->listedOpenTail, q);
        return;
    }
    const std::uint32_t openRank = listRank++;
    const std::uint64_t rank = kListedRankBase + openRank;
    const kv_proxy* const listed = proxyOf(context, q);
    const OpenBox* const newOpen = context->newOpen;
    for (int k = 0; k < context->newOpenCount; ++k)
        if (meetsFirstAsked(listed, newOpen[k]))
            recordFound(context, newOpen[k].id, q, rank);
    if (open) {
        // The rank goes with the open entry, for new boxes that start while q is open.
        proxyOf(context, q)->openRank = openRank;
        openAppend(context, context->listedOpenHead, context->listedOpenTail, q);
    }
}

// Merges the sorted new endpoints of `placing` into one axis list from its head. The listed places
// first move up by the number of new endpoints, so that the merged list is written from the front
// without overtaking a place not yet read.
struct Merge {
    kv_context* context;
    int axis;
    kv_endpoint* slots;
    int* places;
    int read;
    int readEnd;
    int write;

    // A new endpoint goes after the listed ones that do not sort after it.
    bool listedBefore(float key, int e) const
    {
        return read < readEnd && !sortsBefore(key, e, slots[read].key, slots[read].endpoint);
    }
    void passListed()
    {
        const kv_endpoint slot = slots[read++];
        slots[write] = slot;
        places[slot.endpoint] = write++;
    }
    void place(float key, int e)
    {
        slots[write] = kv_endpoint {key, e};
        places[e] = write++;
    }
    // Every new endpoint is placed, so the listed ones left are where they belong.
    void finish()
    {
        for (; read < readEnd; ++read)
            places[slots[read].endpoint] = read;
        context->listed[axis] = readEnd;
    }
};

Merge mergeOf(kv_context* context, int axis)
{
    const int added = context->placing.count;
    const int listed = context->listed[axis];
    kv_endpoint* slots = context->slots[axis];
    std::memmove(slots + added, slots, std::size_t(listed) * sizeof(kv_endpoint));
    return Merge {context, axis, slots, context->places[axis], added, added + listed, 0};
}

// New boxes that the sweep along x keeps open on its stack: enough for a world whose boxes
// share their x by the hundred, so that such a merge allocates nothing.
constexpr int kOpenBoxesOnStack = 256;

// The most new boxes open at once in the sweep along x.
int mostOpenAlongX(kv_context* context)
{
    int open = 0;
    int most = 0;
    for (int i = 0; i < context->placing.count; ++i) {
        const int e = placingAt(context, i);
        if (!hasWidth(proxyOf(context, kv_endpoint_proxy(e))))
            continue;
        open += kv_endpoint_is_min(e) ? 1 : -1;
        most = std::max(most, open);
    }
    return most;
}

// False, with nothing merged, when memory for the open boxes is refused.
bool mergeAlongX(kv_context* context)
{
    OpenBox onStack[kOpenBoxesOnStack];
    const int mostOpen = mostOpenAlongX(context);
    if (mostOpen <= kOpenBoxesOnStack) {
        context->newOpen = onStack;
    } else {
        if (!reserveElements(&context->newOpenStorage, mostOpen))
            return false;
        context->newOpen = static_cast<OpenBox*>(context->newOpenStorage.data);
    }
    context->newOpenCount = 0;
    context->listedOpenHead = context->listedOpenTail = kNoProxy;
    std::uint32_t listRank = 0;
    Merge merge = mergeOf(context, 0);
    for (int i = 0; i < context->placing.count; ++i) {
        const int e = placingAt(context, i);
        const float key = targetOf(context->targets[0], e);
        while (merge.listedBefore(key, e)) {
            sweepListed(context, merge.slots[merge.read].endpoint, listRank);
            merge.passListed();
        }
        merge.place(key, e);
        const int p = kv_endpoint_proxy(e);
        const bool open = hasWidth(proxyOf(context, p));
        if (!kv_endpoint_is_min(e)) {
            if (open)
                newOpenRemove(context, p);
            continue;
        }
        const kv_proxy* const placed = proxyOf(context, p);
        for (int q = context->listedOpenHead; q != kNoProxy;) {
            const kv_proxy* const other = proxyOf(context, q);
            if (overlapOnAxis(placed, other, kFirstAskedAxis))
                recordFound(context, p, q, kListedRankBase + other->openRank);
            q = other->openNext;
        }
        // Between two new boxes the lower id finds the higher, the most recently added first.
        // The pairs found are sorted before they begin, so the order of the open boxes is free.
        const std::uint32_t sequence = placed->sequence;
        const OpenBox* const newOpen = context->newOpen;
        for (int k = 0; k < context->newOpenCount; ++k) {
            if (meetsFirstAsked(placed, newOpen[k])) {
                const int r = newOpen[k].id;
                const bool pFirst = p < r;
                const std::uint32_t partnerSequence = pFirst ? proxyOf(context, r)->sequence : sequence;
                recordFound(context, pFirst ? p : r, pFirst ? r : p, std::uint64_t(0xFFFFFFFFu - partnerSequence));
            }
        }
        if (open)
            newOpenAppend(context, p);
    }
    merge.finish();
    context->newOpen = nullptr;
    context->newOpenCount = 0;
    return true;
}

void mergeAlong(kv_context* context, int axis)
{
    Merge merge = mergeOf(context, axis);
    for (int i = 0; i < context->placing.count; ++i) {
        const int e = placingAt(context, i);
        const float key = targetOf(context->targets[axis], e);
        while (merge.listedBefore(key, e))
            merge.passListed();
        merge.place(key, e);
    }
    merge.finish();
}

// Begins the pairs found by the merge, in order. Each was found once, and at least one of its
// boxes is new, with no overlaps yet, so each is a change: the partners are appended to the
// overlap sets, which are then sorted once each, instead of every insertion shifting the set (a
// ground under thousands of new boxes would otherwise move its whole set for each of them).
void beginFoundPairs(kv_context* context, const FoundPair* found, int count)
{
    // A record for every pair; should the room be refused, each is still tried on its own.
    reserveElements(&context->begun, context->begun.count + count);
    for (int i = 0; i < count; ++i) {
        kv_proxy* pa = proxyOf(context, found[i].a);
        kv_proxy* pb = proxyOf(context, found[i].b);
        if (!makeOverlapRoom(context, &pa->overlaps) || !kv_intset_append(&pa->overlaps, found[i].b)) {
            context->overlapsRefused = true;
            continue;
        }
        if (!makeOverlapRoom(context, &pb->overlaps) || !kv_intset_append(&pb->overlaps, found[i].a)) {
            --pa->overlaps.count;
            context->overlapsRefused = true;
            continue;
        }
        pa->flags |= kUnsortedOverlaps;
        pb->flags |= kUnsortedOverlaps;
        emit(&context->begun, found[i].a, pa, found[i].b, pb);
    }
    for (int i = 0; i < count; ++i) {
        for (int id : {found[i].a, found[i].b}) {
            kv_proxy* p = proxyOf(context, id);
            if (p->flags & kUnsortedOverlaps) {
                p->flags &= ~kUnsortedOverlaps;
                kv_intset_sort(&p->overlaps);
            }
        }
    }
}

void placeNewBoxes(kv_context* context, int newBoxes)
{
    // The merge passes every place of a list anyway, so it starts from lists without holes.
    closeHoles(context, true);
    kv_array_clear(&context->found);
    bool placed = true;
    for (int axis = 0; axis < kAxes && placed; ++axis) {
        placed = gatherPlacing(context, axis, newBoxes);
        if (!placed)
            break;
        if (axis == 0)
            placed = mergeAlongX(context);
        else
            mergeAlong(context, axis);
    }
    // Without memory for the merge the new boxes stay out of the lists; they are taken again when
    // their box is next set.
    for (int i = 0; i < context->moved.count; ++i) {
        const int id = movedIds(context)[i];
        kv_proxy* p = proxyOf(context, id);
        if (!(p->flags & kPlacing))
            continue;
        p->flags &= ~kPlacing;
        if (placed)
            p->flags |= kPlaced;
        else
            unlinkProxy(context, id);
    }
    if (!placed) {
        closeHoles(context, true);
        return;
    }
    FoundPair* found = static_cast<FoundPair*>(context->found.data);
    std::sort(
        found, found + context->found.count, [](const FoundPair& a, const FoundPair& b) { return foundBefore(a, b); });
    beginFoundPairs(context, found, context->found.count);
}

// The record and scratch arrays keep their storage from update to update, so that a steady world
// allocates nothing; but a burst, as when thousands of boxes arrive at once, would leave them
// holding room for it for good. Beyond this many elements they give back what goes unused.
constexpr int kKeptElements = 4096;
constexpr int kFewestRecords = 32;

// Room the record arrays keep whatever a step used: one record for every proxy slot, up to
// kKeptElements. A world whose boxes each begin or end a pair in a step so finds room made when
// its boxes were added, not in the step it first folds up.
int keptRecords(const kv_context* context) { return std::min(context->proxies.capacity, kKeptElements); }

// Called once an update has emitted its records, before they are linked: an array that they fill
// to less than a quarter shrinks to twice what they take, so that a world that settles after a
// burst keeps room for what it now needs, and no less than the room it keeps for its size.
void fitRecords(kv_array* records, int kept)
{
    if (records->capacity > kKeptElements && records->count < records->capacity / 4)
        kv_array_resize(records, std::max({2 * records->count, kFewestRecords, kept}));
}

// Grows the record arrays to the room kept for the proxy slots. Without memory they stay as they
// are and grow when they fill.
void reserveRecords(kv_context* context)
{
    const int kept = keptRecords(context);
    for (kv_array* records : {&context->begun, &context->ended})
        if (records->capacity < kept)
            kv_array_resize(records, kept);
}

// The merge's scratch serves only new boxes, which come in bursts: room for a large one is given
// back once the merge is done.
void releaseLargeScratch(kv_array* scratch)
{
    if (scratch->capacity > kKeptElements)
        kv_array_free(scratch);
}

// Records are linked only once emission is over, since a growing array may move them.
void linkRecords(kv_array* records)
{
    for (int i = 0; i < records->count; ++i) {
        kv_pair* record = static_cast<kv_pair*>(kv_array_at(records, i));
        record->next = i + 1 < records->count ? static_cast<kv_pair*>(kv_array_at(records, i + 1)) : nullptr;
    }
}

// Room in every axis's list and places for `needed` endpoints, and targets for half as many
// proxies: as many as the proxy slots have, so that the arrays grow with the slot list. False
// when memory is refused.
template <typename T> bool growArray(T*& array, int count)
{
    void* grown = kv_realloc(array, std::size_t(count) * sizeof(T));
    if (!grown)
        return false;
    array = static_cast<T*>(grown);
    return true;
}

// The same for an array of which only the first `kept` elements hold anything: a new block takes
// those alone, and the old one goes back. An axis list holds only its listed places, and while
// boxes are added before they are first placed (a world being built) that is few or none of its
// room, which a reallocation would copy whole into fresh pages.
template <typename T> bool growArrayKeeping(T*& array, int count, int kept)
{
    void* grown = kv_realloc(nullptr, std::size_t(count) * sizeof(T));
    if (!grown)
        return false;
    if (kept > 0)
        std::memcpy(grown, array, std::size_t(kept) * sizeof(T));
    kv_free(array);
    array = static_cast<T*>(grown);
    return true;
}

bool reserveEndpoints(kv_context* context, int needed)
{
    if (needed <= context->endpointCapacity)
        return true;
    const long long wanted = 2LL * context->proxies.capacity;
    const int capacity = wanted > needed ? int(wanted) : needed;
    // An array that grew keeps its new block; the capacity counts only once all of them have.
    for (int axis = 0; axis < kAxes; ++axis) {
        if (!growArrayKeeping(context->slots[axis], capacity, context->listed[axis])
            || !growArray(context->places[axis], capacity) || !growArray(context->targets[axis], capacity / 2))
            return false;
    }
    context->endpointCapacity = capacity;
    reserveRecords(context);
    return true;
}

void freeContext(kv_context* context)
{
    for (int id = kv_list_first(&context->proxies); id != -1; id = kv_list_next(&context->proxies, id))
        freeOverlaps(context, &proxyOf(context, id)->overlaps);
    kv_list_free(&context->proxies);
    for (int axis = 0; axis < kAxes; ++axis) {
        kv_free(context->slots[axis]);
        kv_free(context->places[axis]);
        kv_free(context->targets[axis]);
    }
    kv_pool_free(&context->overlapBlocks);
    kv_array_free(&context->moved);
    kv_array_free(&context->removals);
    kv_array_free(&context->begun);
    kv_array_free(&context->ended);
    kv_array_free(&context->placing);
    kv_array_free(&context->found);
    kv_array_free(&context->newOpenStorage);
    freeAtOnceScratch(context->atOnce);
    kv_free(context);
}

} // namespace

kv_handle kv_prox_create()
{
    kv_context* context = static_cast<kv_context*>(kv_malloc(sizeof(kv_context)));
    if (!context)
        return 0;
    std::memset(context, 0, sizeof(kv_context));
    kv_list_init(&context->proxies, int(sizeof(kv_proxy)));
    kv_pool_init(&context->overlapBlocks, int(kPooledOverlaps * sizeof(int)));
    kv_array_init(&context->moved, int(sizeof(int)));
    kv_array_init(&context->removals, int(sizeof(int)));
    kv_array_init(&context->begun, int(sizeof(kv_pair)));
    kv_array_init(&context->ended, int(sizeof(kv_pair)));
    kv_array_init(&context->placing, int(sizeof(std::uint64_t)));
    kv_array_init(&context->found, int(sizeof(FoundPair)));
    // Taken only by a merge that opens more new boxes at once than its stack holds.
    context->newOpenStorage.elementSize = int(sizeof(OpenBox));
    if (!context->proxies.data || !context->moved.data || !context->removals.data || !context->begun.data
        || !context->ended.data || !context->placing.data || !context->found.data) {
        freeContext(context);
        return 0;
    }
    ++s_contextCount;
    s_current = context;
    return reinterpret_cast<kv_handle>(context);
}

void kv_prox_destroy(kv_handle handle)
{
    kv_context* context = reinterpret_cast<kv_context*>(handle);
    if (!context)
        return;
    if (s_current == context)
        s_current = nullptr;
    freeContext(context);
    if (--s_contextCount == 0)
        kv_array_free(&s_pairs);
}

kv_handle kv_prox_set_current(kv_handle handle)
{
    s_current = reinterpret_cast<kv_context*>(handle);
    return handle;
}

kv_handle kv_prox_get_current() { return reinterpret_cast<kv_handle>(s_current); }

int kv_prox_add()
{
    kv_context* context = s_current;
    if (!context)
        return -1;
    const int id = kv_list_alloc(&context->proxies);
    if (id < 0)
        return -1;
    if (!reserveEndpoints(context, kv_max_endpoint(id) + 1)) {
        kv_list_release(&context->proxies, id);
        return -1;
    }
    kv_proxy* p = proxyOf(context, id);
    // The slot list's skip count, the first word, is left alone.
    p->flags = 0;
    p->sequence = context->nextSequence++;
    p->openPrevious = p->openNext = kNoProxy;
    p->openRank = 0;
    p->user = nullptr;
    p->group = id;
    kv_intset_init(&p->overlaps);
    for (int axis = 0; axis < kAxes; ++axis) {
        p->lo[axis] = p->hi[axis] = -FLT_MAX;
        context->targets[axis][id] = kv_interval {-FLT_MAX, -FLT_MAX};
        for (const int e : {kv_min_endpoint(id), kv_max_endpoint(id)})
            context->places[axis][e] = kv_none;
    }
    return id;
}

void kv_prox_set_user(int id, void* user)
{
    if (isLive(s_current, id))
        proxyOf(s_current, id)->user = user;
}

void kv_prox_set_group(int id, std::intptr_t group)
{
    if (!isLive(s_current, id))
        return;
    kv_proxy* p = proxyOf(s_current, id);
    // Boxes that overlap in the lists and now may pair are not listed as overlapping.
    if ((p->flags & kPlaced) && p->group != group)
        s_current->overlapsUnlisted = true;
    p->group = group;
}

void kv_prox_set_box(int id, const float centre[3], const float halfExtents[3])
{
    if (!isLive(s_current, id))
        return;
    kv_proxy* p = proxyOf(s_current, id);
    if (!(p->flags & kMoved)) {
        const int index = kv_array_push(&s_current->moved);
        // Without room in the moved list the box is not taken, and the proxy keeps its old one.
        if (index < 0)
            return;
        movedIds(s_current)[index] = id;
        p->flags |= kMoved;
    }
    float half[kAxes];
    for (int axis = 0; axis < kAxes; ++axis) {
        // Written so that a NaN half extent becomes the smallest one too.
        half[axis] = halfExtents[axis] > FLT_EPSILON ? halfExtents[axis] : FLT_EPSILON;
    }
    // Only the update reads the corners of a moved box, after every box of the moved list has
    // been set, so they can be fixed here.
    if (cornersOf(centre, half, p->lo, p->hi))
        p->flags &= ~kNotFinite;
    else
        p->flags |= kNotFinite;
}

void kv_prox_remove(int id)
{
    kv_context* context = s_current;
    if (!isLive(context, id))
        return;
    kv_proxy* p = proxyOf(context, id);
    p->flags |= kRemoved;
    // Out of the moved list too: the update passes over an id without the flag.
    p->flags &= ~kMoved;
    const int index = kv_array_push(&context->removals);
    if (index >= 0)
        *static_cast<int*>(kv_array_at(&context->removals, index)) = id;
}

bool kv_prox_is_live(int id) { return isLive(s_current, id); }

void* kv_prox_get_user(int id) { return isLive(s_current, id) ? proxyOf(s_current, id)->user : nullptr; }

void kv_prox_update()
{
    kv_context* context = s_current;
    if (!context)
        return;
    kv_array_clear(&context->begun);
    kv_array_clear(&context->ended);

    for (int i = 0; i < context->removals.count; ++i)
        releaseProxy(context, *static_cast<int*>(kv_array_at(&context->removals, i)));
    kv_array_clear(&context->removals);
    sortMoved(context);

    // Every target is stored before any sorting, so each decision uses the boxes as they are
    // after this update, whatever the order in which they are sorted.
    int newBoxes = 0;
    for (int i = 0; i < context->moved.count; ++i) {
        const int id = movedIds(context)[i];
        kv_proxy* p = proxyOf(context, id);
        if (!takeBox(context, id))
            parkProxy(context, id);
        else if (!(p->flags & kPlaced)) {
            p->flags |= kPlacing;
            ++newBoxes;
        }
    }
    closeHoles(context, false);
    const bool atOnce = placesAllAtOnce(context);
    for (int axis = 0; axis < kAxes && !atOnce; ++axis) {
        for (int i = 0; i < context->moved.count; ++i) {
            const int id = movedIds(context)[i];
            const kv_proxy* p = proxyOf(context, id);
            if (!(p->flags & kPlaced))
                continue;
            // A box that kept its interval along this axis, as a link of a chain swinging in a
            // plane does across it, has nothing to walk there.
            const Walk w = walkOf(context, id, axis);
            if (keyOf(w, kv_min_endpoint(id)) == w.lo && keyOf(w, kv_max_endpoint(id)) == w.hi)
                continue;
            kv_prox_sort_min(w);
        }
    }
    if (newBoxes > 0) {
        placeNewBoxes(context, newBoxes);
        releaseLargeScratch(&context->placing);
        releaseLargeScratch(&context->found);
        releaseLargeScratch(&context->newOpenStorage);
    }
    kv_array_clear(&context->moved);

    fitRecords(&context->ended, keptRecords(context));
    fitRecords(&context->begun, keptRecords(context));
    linkRecords(&context->ended);
    linkRecords(&context->begun);
}

void kv_prox_set_sort_mode(kv_sort_mode mode)
{
    if (s_current)
        s_current->sortMode = mode;
}

int kv_prox_get_axis_order(int axis, int* endpoints, int capacity)
{
    kv_context* context = s_current;
    if (!context || axis < 0 || axis >= kAxes)
        return 0;
    int count = 0;
    for (int i = 0; i < context->listed[axis]; ++i) {
        const int e = context->slots[axis][i].endpoint;
        if (isHole(e))
            continue;
        if (count < capacity)
            endpoints[count] = e;
        ++count;
    }
    return count;
}

bool kv_prox_has_changes() { return s_current && (s_current->begun.count > 0 || s_current->ended.count > 0); }

const kv_pair* kv_prox_get_begun()
{
    return s_current && s_current->begun.count > 0 ? static_cast<const kv_pair*>(s_current->begun.data) : nullptr;
}

const kv_pair* kv_prox_get_ended()
{
    return s_current && s_current->ended.count > 0 ? static_cast<const kv_pair*>(s_current->ended.data) : nullptr;
}

const kv_pair* kv_prox_get_pairs(int id)
{
    kv_context* context = s_current;
    if (!isLive(context, id))
        return nullptr;
    if (s_pairs.elementSize == 0)
        kv_array_init(&s_pairs, int(sizeof(kv_pair)));
    kv_array_clear(&s_pairs);
    const kv_proxy* p = proxyOf(context, id);
    for (int i = 0; i < p->overlaps.count; ++i) {
        const int partner = kv_intset_values(&p->overlaps)[i];
        // A partner queued for removal may already be gone on the caller's side.
        if (!isLive(context, partner))
            continue;
        emit(&s_pairs, id, p, partner, proxyOf(context, partner));
    }
    linkRecords(&s_pairs);
    return s_pairs.count > 0 ? static_cast<const kv_pair*>(s_pairs.data) : nullptr;
}

} // namespace kvr
