#pragma once

// Incremental sweep-and-prune over the three axes. On each axis the two endpoints of every box sit
// in one sorted array; moved boxes are re-sorted by insertion from where they were, each endpoint
// shifting the ones it passes by one place, and a pair can only begin or stop overlapping where a
// min endpoint crosses a max endpoint. Where most boxes move alike, the same outcome is worked out
// for all of them at once rather than walked. The library knows nothing of elements: a proxy carries an
// opaque user value and a group, and pairs of proxies are reported.
//
// Overlap is strict: on every axis each box's min lies below the other's max, with min and max
// being the stored corners centre - half extent and centre + half extent. Boxes that only touch do
// not overlap. Where keys are equal a max endpoint sorts before a min endpoint, so the list order
// always says exactly what the corners say.
//
// A box that is not finite (a NaN or infinite corner) is taken out of the lists: it overlaps
// nothing and stands in no other box's way, and the pairs it had are reported as ended.
//
// One context is current for the whole process; every call except create and destroy works on
// it. Ids and handles are trusted: pass only ids from `kv_prox_add` that were not removed.

#include "kv_list.h"

namespace kvr {

using kv_handle = std::intptr_t;

/// No endpoint, place or proxy: an endpoint out of the lists, or a link not taken.
constexpr int kv_none = -1;

/// Every proxy slot has two endpoints on each axis: the min endpoint of proxy `id` is 2 id, its
/// max 2 id + 1. An endpoint's number so names its box and its kind.
inline int kv_min_endpoint(int id) { return 2 * id; }
inline int kv_max_endpoint(int id) { return 2 * id + 1; }
inline int kv_endpoint_proxy(int endpoint) { return endpoint >> 1; }
inline bool kv_endpoint_is_min(int endpoint) { return (endpoint & 1) == 0; }

struct kv_proxy {
    /// Belongs to the slot list.
    std::int32_t skipCount;
    /// Bookkeeping of the library: state flags, the order of adding, and the links and rank of
    /// the sweep that merges new boxes into the lists.
    std::uint32_t flags;
    std::uint32_t sequence;
    int openPrevious;
    int openNext;
    std::uint32_t openRank;
    void* user;
    /// Proxies of equal groups never pair. Pointer-sized, so a caller can group by an address.
    std::intptr_t group;
    /// The box's corners, used by every decision: set with the box and taken by the next update.
    float lo[3];
    float hi[3];
    /// Ids of the proxies that overlap this one.
    kv_intset overlaps;
};

/// In a begun or ended record, A is the proxy whose box was being placed when the change was found.
struct kv_pair {
    int idA;
    void* userA;
    int idB;
    void* userB;
    kv_pair* next;
};

/// Makes a new empty context current and returns it; 0 when memory is refused.
KVR_API kv_handle kv_prox_create();
/// Afterwards no context is current if this one was.
KVR_API void kv_prox_destroy(kv_handle handle);
/// Returns the handle.
KVR_API kv_handle kv_prox_set_current(kv_handle handle);
KVR_API kv_handle kv_prox_get_current();

/// A new proxy whose box is unset: it overlaps nothing until its box is set. -1 when memory is
/// refused. Its group is its own id.
KVR_API int kv_prox_add();
KVR_API void kv_prox_set_user(int id, void* user);
KVR_API void kv_prox_set_group(int id, std::intptr_t group);
/// Half extents below FLT_EPSILON become FLT_EPSILON. The box takes effect at the next update.
KVR_API void kv_prox_set_box(int id, const float centre[3], const float halfExtents[3]);
/// The proxy leaves at the next update, without ended records for its pairs; until then it is no
/// longer live and is reported in no list of current overlaps. A second removal is ignored.
KVR_API void kv_prox_remove(int id);
/// Added and not removed.
KVR_API bool kv_prox_is_live(int id);
/// The user value of a live proxy, null otherwise.
KVR_API void* kv_prox_get_user(int id);

/// Applies removals, then boxes set since the last update; fills the begun and ended lists.
KVR_API void kv_prox_update();
/// The last update began or ended at least one pair.
KVR_API bool kv_prox_has_changes();
/// First record of the last update's list, null when empty; valid until the next update.
KVR_API const kv_pair* kv_prox_get_begun();
KVR_API const kv_pair* kv_prox_get_ended();
/// How an update moves the endpoints of the boxes that moved: each walked along its list in turn,
/// or all of them placed at once, which costs less where most boxes move alike. Both give the same
/// lists, the same records in the same order and so the same later updates; the update chooses
/// unless told.
enum class kv_sort_mode { chosen, oneByOne, atOnce };
KVR_API void kv_prox_set_sort_mode(kv_sort_mode mode);
/// The endpoints of one axis list from its head, at most `capacity` of them into `endpoints`
/// (numbered as `kv_min_endpoint` and `kv_max_endpoint` give them); returns how many the list
/// holds. For checks of the list order.
KVR_API int kv_prox_get_axis_order(int axis, int* endpoints, int capacity);

/// The current overlaps of one proxy with live partners, in ascending partner id, as of the last
/// update; null when there are none. A process-wide list, valid until the next call.
KVR_API const kv_pair* kv_prox_get_pairs(int id);

} // namespace kvr
