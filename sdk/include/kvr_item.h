#pragma once

#include "kvr_classids.h"
#include "kvr_memorymanager.h"

namespace kvr {

class SerializeInputAdapter;
class SerializeOutputAdapter;

/// Base of every object that an engine holds, creates by class id, copies and stores.
///
/// An item carries two words for its owner: the user data (never dereferenced by the library,
/// except that a serialization adapter in text mode reads it as a `String*`) and the managed
/// flag, which says that another object of the library inserts, removes and deletes the item.
/// An item deleted while an engine still holds it leaves that engine first, as `Engine::remove`
/// would take it out; other containers are not told.
class KVR_API Item {
    friend class Engine;

public:
    /// Announces the object on the remote-debugging stream under its address.
    Item();
    /// Copies the user data and the managed flag; announces nothing.
    Item(const Item& other);
    Item& operator=(const Item& other);
    /// Announces the end of the object.
    virtual ~Item();

    /// True for the class's own id and those of all its bases; `Item` alone has none.
    virtual bool hasCapability(unsigned int id) const;
    /// A new default object of the same class, or null for abstract classes. Owned by the caller.
    virtual Item* createNewInstance() const;
    virtual unsigned int getClassID() const;
    virtual const char* getClassName() const;
    /// A copy made by writing this item out and reading it back; references to other items stay
    /// references to the same objects. Null when the class cannot be made on its own.
    virtual Item* clone();
    /// Writes the user-data kind, the user data and the managed flag; derived classes append
    /// their own values.
    virtual void serialize(SerializeOutputAdapter* out);
    virtual void serialize(SerializeInputAdapter* in);

    void* getUserData() const { return m_userData; }
    void setUserData(void* data);
    bool isManaged() const { return m_managed; }
    void setManaged(bool managed);

protected:
    /// Announces this object again, under a more specific kind and name; constructors along a
    /// class chain call it base first, so the viewer ends with the most derived name.
    void announce(unsigned char kind, const char* name) const;
    /// Takes the item out of every engine that still holds it. Each destructor of a class that an
    /// engine's removal treats apart calls it first, while the object is still whole as that
    /// class: the removal then runs the hooks of that class and no later step finds the item.
    void leaveEngines()
    {
        if (m_engineHolds != 0)
            leaveEnginesNow();
    }

private:
    void leaveEnginesNow();

    /// Publishes the user data's key, which the item then holds until its user data changes
    /// or it goes.
    void publishUserData(bool withLabel);
    void releaseUserDataKey();

    void* m_userData = nullptr;
    bool m_managed = false;
    bool m_holdsUserDataKey = false;
    /// The engines' `insert` and `remove` count the engines that hold the item. The count sticks
    /// at its top, and the item then looks through every engine when it goes.
    void countEngineHold()
    {
        if (m_engineHolds != kManyEngines)
            ++m_engineHolds;
    }
    void countEngineRelease()
    {
        if (m_engineHolds != 0 && m_engineHolds != kManyEngines)
            --m_engineHolds;
    }
    static constexpr unsigned char kManyEngines = 255;
    unsigned char m_engineHolds = 0;
};

} // namespace kvr

/// The identity of an item class, as one line at the top of the class:
/// `KVR_ITEM(RBBallJoint, RBBreakableJoint)`. It gives the class its allocation operators
/// (tagged with the class name), the static `classID()` (from `ClassId::kRBBallJoint`) and
/// `className()`, their virtual forms, `hasCapability` for the chain up through `Base`, and a
/// `createNewInstance` that makes a default object of the class.
#define KVR_ITEM(Class, Base)                                                                                          \
    KVR_ITEM_IDENTITY(Class, Base)                                                                                     \
public:                                                                                                                \
    ::kvr::Item* createNewInstance() const override { return KVR_NEW Class; }                                          \
                                                                                                                       \
private:

/// As `KVR_ITEM`, for a class that cannot be made on its own: it keeps its base's
/// `createNewInstance`.
#define KVR_ABSTRACT_ITEM(Class, Base) KVR_ITEM_IDENTITY(Class, Base)

/// Declares the two serialize operations of a class that adds values to its base's form. The
/// definitions of the engine core's classes live together in one source file, the one place
/// where the engine core reaches up to the serialization adapters.
#define KVR_SERIALIZED                                                                                                 \
public:                                                                                                                \
    void serialize(::kvr::SerializeOutputAdapter* out) override;                                                       \
    void serialize(::kvr::SerializeInputAdapter* in) override;                                                         \
                                                                                                                       \
private:

/// The part that `KVR_ITEM` and `KVR_ABSTRACT_ITEM` share.
#define KVR_ITEM_IDENTITY(Class, Base)                                                                                 \
    KVR_ALLOCATION_OPERATORS(#Class)                                                                                   \
public:                                                                                                                \
    static constexpr unsigned int classID() { return ::kvr::ClassId::k##Class; }                                       \
    static constexpr const char* className() { return #Class; }                                                        \
    unsigned int getClassID() const override { return classID(); }                                                     \
    const char* getClassName() const override { return className(); }                                                  \
    bool hasCapability(unsigned int id) const override { return id == classID() || Base::hasCapability(id); }          \
                                                                                                                       \
private:
