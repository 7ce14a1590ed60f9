#pragma once

#include "kvr_array.h"
#include "kvr_boundedentity.h"
#include "kvr_direction.h"
#include "kvr_frame.h"
#include "shapecast/kvr_shapecastclassids.h"

namespace kvr {

class Engine;
class EventHandler;
class ShapeCastElement;

/// Swept bounds never reach farther than this from the start of the sweep (m), so that they stay
/// finite and keep the start within float precision whatever the maximum length.
constexpr float kShapeCastBoundsReach = 1.0e7f;

/// Sweeps its elements (`ShapeCastElement`s) from its frame along one direction, up to a maximum
/// length, and records where they first meet the world: rigid bodies of every shape (triangle
/// meshes among them, height fields excepted) and characters. It never collides: nothing pushes
/// on it and it pushes on nothing.
///
/// **When it casts.** With an event handler it casts in every step in which it is active (in the
/// update phase) and queues a `ShapeCastEvent` for the handler whenever that cast hit something.
/// Without one it casts only when asked (`forceUpdate`, `getAllContacts`), and every step marks
/// its results dirty. A cast sleeps and wakes like any entity: it wakes when a setter changes the
/// sweep and while something awake lies in its sweep, and sleeps in a still world.
///
/// **Results** are those of the last cast and are read without casting; while the cast is dirty
/// each result getter writes a warning first. Lengths are distances along the direction: a point
/// that starts inside a body records a negative length (the way back to where the ray entered),
/// and a convex shape that starts overlapping records 0 with the zero normal. Points and normals
/// are in world coordinates; the normal points from the surface hit towards the cast.
///
/// **Modes.** 0 keeps the closest hit. 1 keeps the farthest of the hits (each pair's first
/// contact along the sweep). 2 keeps the closest hit and, in `getAllContacts`, the list of every
/// hit in the order the pairs were visited, one entry for each pair.
///
/// **Reach.** A sweep longer than `kShapeCastBoundsReach` keeps its length for the casts and the results,
/// but its bounds, and so the elements it is paired with, reach only that far from the start.
class KVR_API ShapeCast : public BoundedEntity {
    KVR_ITEM(ShapeCast, BoundedEntity)
    KVR_SERIALIZED

public:
    enum ShapeCastMode : int {
        kClosestHit = 0,
        kFarthestHit = 1,
        kAllHits = 2,
    };
    enum ForceUpdateType : int {
        /// Rebuilds the cast's proximity pairs for its current bounds, then casts every pair.
        kSynchronize = 0,
        /// Brings the cast's bounds and pairs up to date when they changed, then casts every pair.
        kCommit = 1,
        /// Casts every pair now.
        kRecompute = 2,
        /// Casts, letting each pair skip a recomputation it knows to be useless.
        kCached = 3,
    };

    /// One hit. The elements are not owned; one deleted after the cast reads null here.
    struct ShapeCastContact {
        Point point;
        Direction normal;
        float length = 0.0f;
        Element* localElement = nullptr;
        int localData = 0;
        Element* remoteElement = nullptr;
        int remoteData = 0;
        int extraRemoteData = 0;
    };

    /// The identity frame, direction (1, 0, 0), the largest float as maximum length, mode 0.
    ShapeCast();
    /// `direction` is in world coordinates: the frame's rotation does not turn it. A frame,
    /// direction or maximum length with an infinity or a "not a number" in it, or the zero
    /// direction, is reported and the default taken in its place.
    ShapeCast(const Frame& frame, const Direction& direction, float maximumLength, ShapeCastMode mode);
    /// Copies every value and result; a mode-2 copy has a list of its own. No elements.
    ShapeCast(const ShapeCast& other);
    ShapeCast& operator=(const ShapeCast& other);
    ~ShapeCast() override;

    Frame getFrame() const { return m_frame; }
    float getMaximumLength() const { return m_maximumLength; }
    Direction getDirection() const { return m_direction; }
    EventHandler* getShapeCastEventHandler() const { return m_eventHandler; }
    ShapeCastMode getShapeCastMode() const { return m_mode; }
    bool isDirty() const { return m_dirty; }

    /// A changed value is stored, invalidates the bounds, wakes the cast and makes it dirty; an
    /// equal one changes nothing. A value with an infinity or a "not a number" in it, and the zero
    /// direction, are reported and not taken.
    void setFrame(const Frame& frame);
    void setMaximumLength(float length);
    void setDirection(Direction direction);
    /// Not owned. A handler makes the cast cast in every active step; setting one wakes it.
    void setShapeCastEventHandler(EventHandler* handler);
    /// Another mode makes the cast dirty; mode 2 gets an empty list, the others none. A value
    /// outside the three modes is reported and changes nothing.
    void setShapeCastMode(ShapeCastMode mode);

    /// Results of the last cast. Each warns first when the cast is dirty. An element deleted since
    /// the cast (the body hit destroyed, say) reads null; the rest of the hit stays as it was.
    bool hasContact() const;
    float getLength() const;
    const Point& getPoint() const;
    const Direction& getNormal() const;
    Element* getRemoteElement() const;
    int getRemoteData() const;
    int getExtraRemoteData() const;
    Element* getLocalElement() const;
    int getLocalData() const;
    /// Every hit of the last cast in mode 2, null in the other modes; a dirty cast first casts
    /// again with `forceUpdate(kSynchronize)`.
    const Array<ShapeCastContact>* getAllContacts();

    /// Casts now, for a cast in an engine. A sleeping cast in an engine that gives sleepers no
    /// pairs is woken first, so that it finds the static bodies in its sweep. Outside an engine
    /// this is reported and the cast finds nothing.
    void forceUpdate(ForceUpdateType type);
    /// Casts once in `engine`, for a cast that is in none: inserts it, rebuilds its pairs, casts
    /// and removes it again. The results stay readable and the cast is not dirty.
    void forceUpdate(Engine* engine);

protected:
    /// Shape-cast elements only: the pair casts take the element's entity for a shape cast.
    bool holdsElement(const Element* element) const override;
    /// The cast: asks every pair of every element; `force` makes every pair recompute.
    void performCast(bool force);
    void onUpdate(float dt) override;

private:
    friend class ShapeCastElement;

    /// A change of the sweep: the bounds follow, the cast wakes and its results are stale.
    void onSweepChanged();
    void resetResults();
    void record(const ShapeCastContact& hit);
    void announceShapeCast();
    void publishResults() const;
    Vector getExtent() const;
    void copyValues(const ShapeCast& other);
    /// Every shape cast is on one process-wide list, so that an element deleted anywhere can be
    /// taken out of the results of each cast that names it.
    void linkCast();
    void unlinkCast();
    static void forgetDeletedElement(const Element* element);
    void forgetElement(const Element* element);

    Frame m_frame;
    float m_maximumLength;
    Direction m_direction;
    EventHandler* m_eventHandler = nullptr;
    float m_length;
    Direction m_normal;
    Point m_point;
    Element* m_remoteElement = nullptr;
    int m_remoteData = 0;
    int m_extraRemoteData = 0;
    Element* m_localElement = nullptr;
    int m_localData = 0;
    bool m_hasContact = false;
    bool m_dirty = true;
    ShapeCastMode m_mode = kClosestHit;
    /// Exists exactly while the mode is 2 (unless memory was refused).
    Array<ShapeCastContact>* m_allContacts = nullptr;
    ShapeCast* m_previousCast = nullptr;
    ShapeCast* m_nextCast = nullptr;
    static ShapeCast* s_firstCast;
};

} // namespace kvr
