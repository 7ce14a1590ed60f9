#pragma once

#include "kvr_config.h"

namespace kvr {

class Engine;
class Frame;
class Item;
class Matrix;
class OutputStream;
class Plane;
class Point;
class RBSpringDamper;
class RigidBody;
class Socket;
class String;
class Vector;

/// A one-way description of the simulated world for a remote viewer. Objects announce
/// themselves when they are made (a key, a kind and a name), announce their end, link
/// themselves to their parts and publish their tunable and changing values under text labels;
/// the engine marks the end of each step. Messages go to an output stream and/or a socket,
/// neither owned, and nothing is produced until the application connects the channel.
///
/// Wire format: a type byte, a little-endian 32-bit payload length, the payload. Keys are
/// 32-bit, non-zero tokens that the channel gives each address it is told about, so a key
/// names one live object on any machine; a key received from the viewer resolves only while
/// its object is announced and not yet removed.
///
/// Library code announces through the macros at the end of this header, which cost one inline
/// test and evaluate none of their arguments while nothing would be produced.
class KVR_API RemoteDebug {
public:
    RemoteDebug() = delete;

    /// Object kinds, the shape a viewer draws for an object (values fixed by the viewer).
    enum Kind : unsigned char {
        /// Objects without a shape of their own: items, entities, modules, bodies, materials ...
        kPlainObject = 0,
        kBoxShape = 1,
        kSphereShape = 2,
        /// Triangle meshes, application-defined triangle sources, height fields.
        kTriangleShape = 3,
        kConstraintRow = 4,
        /// An element's axis-aligned bounds.
        kBounds = 6,
        kCapsuleShape = 7,
        kConvexShape = 8,
        /// Line sensors and shape casts.
        kLineShape = 10,
        /// Joints, joint limits, spring-dampers.
        kJoint = 12,
        kWheel = 13,
        /// Element- and entity-pair interactions and collision detectors.
        kInteraction = 14,
        kCharacter = 15,
    };

    /// Masks that announcements carry: constraint rows, their values and the links to them
    /// (made and dropped in every step) use `kRowMask`, everything else `kObjectMask`.
    static constexpr unsigned int kRowMask = 0x1;
    static constexpr unsigned int kObjectMask = 0xFFFFFF;

    /// Starts production of the messages whose mask shares a bit with `mask`.
    static void connect(unsigned int mask);
    /// Flushes the socket, then stops production.
    static void disconnect();
    static bool isConnected() { return s_connected; }
    static unsigned int getMask() { return s_eventMask; }
    /// Flushes the socket's send buffer while connected.
    static void flush();

    static void setOutputStream(OutputStream* stream) { s_outputStream = stream; }
    static OutputStream* getOutputStream() { return s_outputStream; }
    static void setSocket(Socket* socket) { s_outputSocket = socket; }
    static Socket* getSocket() { return s_outputSocket; }

    /// The one test in front of every announcement: true when a message with `mask` would be produced.
    static bool wants(unsigned int mask) { return (s_activeMask & mask) != 0; }

    static void createObject(const void* key, unsigned char kind, const char* name, unsigned int mask);
    /// The key leaves the set of live keys whether or not a message is produced.
    static void removeObject(const void* key, unsigned int mask)
    {
        if (KVR_UNLIKELY(s_activeMask != 0 || s_liveKeys != 0 || s_straySpring != nullptr))
            removeKnownObject(key, mask);
    }
    static void addChild(const void* parent, const void* child, unsigned int mask);
    static void removeChild(const void* parent, const void* child, unsigned int mask);

    /// Publishes a value of the object `key` under `label`. With `sendLabel` the label goes in
    /// full (announcements); without, only its hash (setters and per-step updates).
    static void writeParameter(
        const float& value, const void* key, bool sendLabel, const char* label, unsigned int mask);
    static void writeParameter(
        const unsigned int& value, const void* key, bool sendLabel, const char* label, unsigned int mask);
    static void writeParameter(
        const bool& value, const void* key, bool sendLabel, const char* label, unsigned int mask);
    static void writeParameter(
        const Point& value, const void* key, bool sendLabel, const char* label, unsigned int mask);
    static void writeParameter(
        const Vector& value, const void* key, bool sendLabel, const char* label, unsigned int mask);
    static void writeParameter(
        const Plane& value, const void* key, bool sendLabel, const char* label, unsigned int mask);
    static void writeParameter(
        const Frame& value, const void* key, bool sendLabel, const char* label, unsigned int mask);
    static void writeParameter(
        const Matrix& value, const void* key, bool sendLabel, const char* label, unsigned int mask);
    static void writeParameter(
        const String& value, const void* key, bool sendLabel, const char* label, unsigned int mask);
    /// Text, sent as a string value (never as an object key).
    static void writeParameter(const char* text, const void* key, bool sendLabel, const char* label, unsigned int mask);
    /// A raw block whose first 32-bit word (in machine order) is its size in bytes, that word included.
    static void writeParameter(
        const unsigned char* block, const void* key, bool sendLabel, const char* label, unsigned int mask);
    /// The key of another object (null: 0).
    static void writeParameter(
        const void* object, const void* key, bool sendLabel, const char* label, unsigned int mask);

    /// Called by the engine once per step after the interaction phase: the end-of-step mark,
    /// then, on a connected socket, the viewer's exchange. The exchange waits for the viewer:
    /// it reads commands until the viewer ends it or a read fails, so a socket whose reads
    /// wait forever on a silent peer holds the step as long.
    ///
    /// Commands, one byte each, little-endian data behind some; a point is 16 bytes, x, y, z
    /// as singles in world space and a fourth word that is not read:
    /// - '*' ends the exchange, answered with one zero byte;
    /// - '+', a key, and when the key names a rigid body of `engine` a point: drags that body
    ///   at the point on a spring towards an anchor body made at the point. A key that names
    ///   no such body (0, a stale key, another kind of object, the anchor) releases the drag
    ///   and takes no point. A new pick replaces the drag: one anchor and one spring at most;
    /// - ',' and a point, while there is an anchor: moves the anchor there, with the velocity
    ///   that carries it there in the engine's time step. Without an anchor no point is read;
    /// - any other byte is ignored. A command cut short, or with a point that is not finite,
    ///   is dropped.
    /// The anchor and the spring are ordinary items of the engine. The drag ends when the
    /// dragged body, the anchor or the spring leaves the engine. When the body or the anchor
    /// leaves, the channel destroys those of the two that remain, at once. A spring that leaves
    /// is the application's from then on, and may go back into the engine: its anchor stays in
    /// the engine for as long as the spring exists, and goes at the first call of this after
    /// the spring is deleted (unless the application has taken the anchor out itself). Only one
    /// such anchor is watched: when the spring of a later drag leaves too, the earlier anchor
    /// stays in the engine as an ordinary item.
    static void frameBreak(Engine* engine);

    /// The engine calls this before `item` leaves it, so that a drag the item is part of ends
    /// while all its parts are still whole.
    static void itemLeaving(Engine* engine, Item* item)
    {
        if (KVR_UNLIKELY(engine == s_dragEngine || engine == s_strayEngine))
            endDragOnLeave(engine, item);
    }
    /// The engine calls this when it is destroyed; the drag is forgotten with it (its items,
    /// like every item still inserted, are neither removed nor deleted).
    static void engineDestroyed(const Engine* engine)
    {
        if (KVR_UNLIKELY(engine == s_dragEngine))
            forgetDrag();
        if (KVR_UNLIKELY(engine == s_strayEngine))
            forgetStrayAnchor();
    }

    /// The label hash that parameter messages carry: the sum over the characters, position i
    /// from 0, of (i + 1) times the byte taken as signed, wrapping in 32 bits.
    static constexpr unsigned int hashLabel(const char* label)
    {
        unsigned int hash = 0;
        for (unsigned int i = 0; label[i] != 0; ++i)
            hash += (i + 1) * static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(label[i])));
        return hash;
    }

    /// The wire key of an address: 0 for null; the same non-zero key for as long as the address
    /// is known to the channel.
    static unsigned int getKey(const void* object);
    /// The address of an announced, not yet removed object with this key, or null.
    static void* findObject(unsigned int key);
    /// The address that has this key, announced or not, or null for 0 and for a key unknown to
    /// this process: how words that stood for pointers in a stored file come back. The key of
    /// an event handler goes when the handler is destroyed, so a stored handler word never
    /// comes back as a handler that is gone.
    static void* findAddress(unsigned int key);

    /// The key of an address that an object publishes as a value of its own (an item's user
    /// data), kept for as long as some object holds it: each `holdKey` is matched by one
    /// `releaseKey`, and the key goes with the last release unless the address is announced.
    static unsigned int holdKey(const void* address);
    static void releaseKey(const void* address);

private:
    KVR_COLD static void removeKnownObject(const void* key, unsigned int mask);
    /// The key of an address, made when it has none; keeps the count of known keys.
    static unsigned int keyFor(const void* object, bool announce = false);

    // The viewer's exchange reads the commands here; the pick-and-drag that makes and destroys
    // rigid bodies lives beside them.
    static void exchangeWithViewer(Engine* engine);
    static void receivePick(Engine* engine);
    static void receiveMove();
    /// The rigid body of `engine` that an address is, other than the anchor; null for anything else.
    static RigidBody* findDraggableBody(Engine* engine, void* address);
    static void startDrag(Engine* engine, RigidBody* body, const Point& point);
    static void moveAnchor(const Point& point);
    /// Destroys the spring, then the anchor (those that are set), and forgets the drag.
    static void releaseDrag();
    KVR_COLD static void endDragOnLeave(Engine* engine, Item* item);
    static void forgetDrag();
    /// The spring of the drag has left the engine: the drag ends and its anchor waits for the
    /// spring's end.
    static void keepStrayAnchor();
    /// Destroys an anchor whose spring no longer exists.
    static void destroyStrayAnchor(Engine* engine);
    static void forgetStrayAnchor();

    static bool s_connected;
    static unsigned int s_eventMask;
    /// The event mask while connected, 0 otherwise: the one word the inline test reads.
    static unsigned int s_activeMask;
    /// Number of addresses that have a key: while there are any, removals must reach the table.
    static unsigned int s_liveKeys;
    static OutputStream* s_outputStream;
    static Socket* s_outputSocket;
    // The drag: all four set, or all null. The anchor and the spring belong to the engine.
    static Engine* s_dragEngine;
    static RigidBody* s_dragAnchor;
    static RBSpringDamper* s_dragSpring;
    static RigidBody* s_draggedBody;
    // The anchor of a spring that the application took out of the engine during a drag: it
    // stays in its engine while the spring exists (the spring refers to it), and the spring is
    // known by its address alone, null once it is deleted.
    static Engine* s_strayEngine;
    static RigidBody* s_strayAnchor;
    static const void* s_straySpring;
};

} // namespace kvr

/// Announces `key` as an object of `kind` named `name` (mask `kObjectMask`).
#define KVR_REMOTE_ANNOUNCE(key, kind, name)                                                                           \
    do {                                                                                                               \
        if (KVR_UNLIKELY(::kvr::RemoteDebug::wants(::kvr::RemoteDebug::kObjectMask)))                                  \
            ::kvr::RemoteDebug::createObject(key, kind, name, ::kvr::RemoteDebug::kObjectMask);                        \
    } while (false)

/// Publishes a value with its label in full, as announcements do.
#define KVR_REMOTE_PUBLISH(key, label, value)                                                                          \
    do {                                                                                                               \
        if (KVR_UNLIKELY(::kvr::RemoteDebug::wants(::kvr::RemoteDebug::kObjectMask)))                                  \
            ::kvr::RemoteDebug::writeParameter(value, key, true, label, ::kvr::RemoteDebug::kObjectMask);              \
    } while (false)

/// Republishes a changed value (label hash only), as setters do: `KVR_REMOTE_REPUBLISH(this, "Mass", m_mass);`.
#define KVR_REMOTE_REPUBLISH(key, label, value)                                                                        \
    do {                                                                                                               \
        if (KVR_UNLIKELY(::kvr::RemoteDebug::wants(::kvr::RemoteDebug::kObjectMask)))                                  \
            ::kvr::RemoteDebug::writeParameter(value, key, false, label, ::kvr::RemoteDebug::kObjectMask);             \
    } while (false)

/// Any announcement with its own mask: `KVR_REMOTE_DEBUG(kRowMask, addChild(this, row, kRowMask))`.
#define KVR_REMOTE_DEBUG(mask, call)                                                                                   \
    do {                                                                                                               \
        if (KVR_UNLIKELY(::kvr::RemoteDebug::wants(mask)))                                                             \
            ::kvr::RemoteDebug::call;                                                                                  \
    } while (false)
