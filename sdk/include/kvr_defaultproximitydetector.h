#pragma once

#include "kvr_array.h"
#include "kvr_proximitydetector.h"

#include <cstdint>

namespace kvr {

/// The proximity detector for worlds of any size: incremental sweep-and-prune over the three axes.
/// Each element gets a box that is re-sorted only when its bounds change, so a step costs about
/// the number of moved elements plus the number of boxes they pass.
///
/// Bounds overlap strictly: elements whose bounds only touch get no interaction. An element whose
/// bounds are not finite overlaps nothing, and its interactions end.
///
/// Each detector has its own sweep-and-prune world and makes it current at every entry, so
/// several engines can live side by side; they must not run at the same time.
class KVR_API DefaultProximityDetector : public ProximityDetector {
    KVR_ALLOCATION_OPERATORS("DefaultProximityDetector")

public:
    DefaultProximityDetector();
    DefaultProximityDetector(const DefaultProximityDetector&) = delete;
    DefaultProximityDetector& operator=(const DefaultProximityDetector&) = delete;
    ~DefaultProximityDetector() override;

    void onElementInserted(Element* element) override;
    void onElementRemoved(Element* element) override;
    /// Pairs that begin to overlap get an interaction if they may interact; pairs that stop
    /// overlapping lose theirs, whatever `canInteractWith` answers now.
    void update(const Array<Element*>* elements) override;
    void synchronize(const Array<Element*>* elements) override;

private:
    /// A pair to hand to the engine, copied out of the sweep-and-prune lists before any engine
    /// call, since what the engine runs may update or remove proxies.
    struct PairRecord {
        Element* a;
        Element* b;
        int idA;
        int idB;
        bool begun;
    };

    void makeCurrent() const;
    void reserveRecords(unsigned int elements);
    void gather(const void* firstRecord, bool begun);
    void handOver();

    std::intptr_t m_context = 0;
    Array<PairRecord> m_records;
    unsigned int m_handOverDepth = 0;
};

} // namespace kvr
