#include "kvr_defaultproximitydetector.h"

#include "kv_proximity.h"
#include "kvr_aabb.h"
#include "kvr_debug.h"
#include "kvr_element.h"
#include "kvr_engine.h"
#include "platform/kvr_platform.h"

namespace kvr {

namespace {

// Beyond this many, the room for pairs to hand over is given back once they are handed over.
constexpr unsigned int kKeptRecords = 4096;
// A hand-over of more pairs than this, as when thousands of bodies arrive at once, asks for the
// elements of the pairs a few ahead, and then for their entities: the elements were made long
// before and lie anywhere, and each pair waited for them in turn. A smaller one finds them in the
// caches.
constexpr unsigned int kFetchedPairs = 8192;
constexpr unsigned int kFetchAhead = 4;
// What is asked for of an element or an entity: a box element takes 192 bytes, a rigid body 248.
constexpr std::size_t kObjectBytes = 256;

// The sweep-and-prune library draws its memory from the memory manager. It carries on without
// what it was refused (an element without a proxy finds no pairs), so the refusal is reported
// here, where it happens.
KVR_COLD void reportOutOfMemory() { KVR_ERROR("Out of memory in proximity detection"); }

void* allocateLowLevel(std::size_t size)
{
    void* block = MemoryManager::allocate(MemoryManager::blockSize(size), __FILE__, __LINE__, "Low level");
    if (KVR_UNLIKELY(!block))
        reportOutOfMemory();
    return block;
}
void freeLowLevel(void* block) { MemoryManager::deallocate(block); }
void* reallocateLowLevel(void* block, std::size_t size)
{
    void* grown = MemoryManager::reallocate(block, MemoryManager::blockSize(size));
    if (KVR_UNLIKELY(!grown && size > 0))
        reportOutOfMemory();
    return grown;
}

// Asks for the elements of the pair two stages ahead of `i` in a hand-over, and for the entities
// of the pair one stage ahead, whose elements are in by then. An element is read only while its
// proxy still names it, as the hand-over itself checks: one that has left may be gone.
template <class Records> void fetchPairsAhead(const Records& records, unsigned int i)
{
    const unsigned int count = records.getSize();
    if (i + 2 * kFetchAhead < count) {
        platform::fetchSoon(records[i + 2 * kFetchAhead].a, kObjectBytes);
        platform::fetchSoon(records[i + 2 * kFetchAhead].b, kObjectBytes);
    }
    if (i + kFetchAhead < count) {
        const auto& pair = records[i + kFetchAhead];
        if (kv_prox_get_user(pair.idA) == pair.a && kv_prox_get_user(pair.idB) == pair.b) {
            platform::fetchSoon(pair.a->getBoundedEntity(), kObjectBytes);
            platform::fetchSoon(pair.b->getBoundedEntity(), kObjectBytes);
        }
    }
}

// The proxy of an element, or -1 when it has none (it was never inserted, or memory was refused).
int proxyOf(const Element* element)
{
    const int id = element->getBoundsId();
    return kv_prox_get_user(id) == element ? id : -1;
}

} // namespace

DefaultProximityDetector::DefaultProximityDetector()
{
    kv_set_memory_functions(allocateLowLevel, freeLowLevel, reallocateLowLevel);
    m_context = kv_prox_create();
}

DefaultProximityDetector::~DefaultProximityDetector()
{
    if (!m_context)
        return;
    makeCurrent();
    kv_prox_update();
    kv_prox_destroy(m_context);
}

void DefaultProximityDetector::makeCurrent() const { kv_prox_set_current(m_context); }

void DefaultProximityDetector::onElementInserted(Element* element)
{
    if (!m_context || !element)
        return;
    makeCurrent();
    const int id = kv_prox_add();
    element->setBoundsId(id);
    if (id < 0)
        return;
    reserveRecords(unsigned(id) + 1);
    kv_prox_set_user(id, element);
    kv_prox_set_group(id, reinterpret_cast<std::intptr_t>(element->getBoundedEntity()));
}

// Room for one pair to hand over for every element, up to kKeptRecords, made as elements arrive:
// a world whose elements each meet or part from one neighbour in a step then finds the room there.
void DefaultProximityDetector::reserveRecords(unsigned int elements)
{
    const unsigned int wanted = kvr::min(elements, kKeptRecords);
    const unsigned int capacity = m_records.getCapacity();
    if (capacity < wanted)
        m_records.reserve(kvr::min(kvr::max(wanted, 2 * capacity + 1), kKeptRecords));
}

void DefaultProximityDetector::onElementRemoved(Element* element)
{
    if (!m_context || !element)
        return;
    makeCurrent();
    const int id = proxyOf(element);
    if (id >= 0)
        kv_prox_remove(id);
    element->setBoundsId(-1);
}

void DefaultProximityDetector::update(const Array<Element*>* elements)
{
    if (!m_context || !elements)
        return;
    makeCurrent();
    for (Element* element : *elements) {
        const int id = element ? proxyOf(element) : -1;
        if (id < 0)
            continue;
        const AABB& bounds = element->getBounds();
        const float centre[3] = {bounds.getOrigin().getX(), bounds.getOrigin().getY(), bounds.getOrigin().getZ()};
        const float half[3] = {bounds.getExtent().getX(), bounds.getExtent().getY(), bounds.getExtent().getZ()};
        kv_prox_set_box(id, centre, half);
    }
    kv_prox_update();
    if (!kv_prox_has_changes())
        return;
    if (m_handOverDepth == 0)
        m_records.clear();
    gather(kv_prox_get_begun(), true);
    gather(kv_prox_get_ended(), false);
    handOver();
}

void DefaultProximityDetector::synchronize(const Array<Element*>* elements)
{
    if (!m_context || !elements)
        return;
    makeCurrent();
    if (m_handOverDepth == 0)
        m_records.clear();
    for (Element* element : *elements) {
        const int id = element ? proxyOf(element) : -1;
        if (id >= 0)
            gather(kv_prox_get_pairs(id), true);
    }
    handOver();
}

void DefaultProximityDetector::gather(const void* firstRecord, bool begun)
{
    for (const kv_pair* record = static_cast<const kv_pair*>(firstRecord); record; record = record->next) {
        m_records.add(PairRecord {static_cast<Element*>(record->userA), static_cast<Element*>(record->userB),
            record->idA, record->idB, begun});
    }
}

// Hands the gathered pairs to the engine in order. An engine call may run code that removes
// elements, or that updates this detector again; a nested call appends its pairs, which this
// loop then hands over too, and a pair whose element has left is skipped.
void DefaultProximityDetector::handOver()
{
    Engine* engine = getEngine();
    if (!engine)
        return;
    ++m_handOverDepth;
    for (unsigned int i = 0; i < m_records.getSize(); ++i) {
        const PairRecord pair = m_records[i];
        makeCurrent();
        if (m_records.getSize() > kFetchedPairs)
            fetchPairsAhead(m_records, i);
        if (kv_prox_get_user(pair.idA) != pair.a || kv_prox_get_user(pair.idB) != pair.b)
            continue;
        ElementInteraction* interaction = engine->findVolatileInteractionBetween(pair.a, pair.b);
        if (pair.begun) {
            if (!interaction && pair.a->canInteractWith(pair.b))
                engine->createVolatileInteractionBetween(pair.a, pair.b);
        } else if (interaction) {
            // Ended pairs lose their interaction even when they may no longer interact: an
            // interaction kept for a refused pair would never be looked at again.
            engine->destroyVolatileInteraction(interaction);
        }
    }
    if (--m_handOverDepth == 0) {
        m_records.clear();
        // The pairs of a burst, as when thousands of bodies arrive at once, are not held on to.
        if (m_records.getCapacity() > kKeptRecords)
            m_records.compact();
    }
}

} // namespace kvr
