#include "kvr_remotedebug.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody_fixtures.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvr;
using test::EventRecorder;

namespace {

using Bytes = std::vector<unsigned char>;

// Adapters over a memory buffer that know no other items: enough for items without references.
class PlainOut : public SerializeOutputAdapter {
public:
    explicit PlainOut(OutputStream* stream)
        : SerializeOutputAdapter(stream, nullptr)
    {
    }
    unsigned int writeItem(Item*, bool, const String&) override { return 0; }
    int writeAllItems(const ItemContainer*, bool) override { return 0; }
    unsigned int writeReference(Item*) override { return 0; }
    void writeReferenceInline(Item*) override { }

protected:
    const SerializedItem* getSerializedItem(const Item*) override { return nullptr; }
};

class PlainIn : public SerializeInputAdapter {
public:
    explicit PlainIn(InputStream* stream)
        : SerializeInputAdapter(stream, nullptr)
    {
    }
    Item* readItem(unsigned int, ItemContainer*) override { return nullptr; }
    Item* readItem(const String&, ItemContainer*) override { return nullptr; }
    void readAllItems(ItemContainer*) override { }
    Item* readReference() override { return nullptr; }
    void readReferenceInline(Item*) override { }
    Item* readReferenceInline() override { return nullptr; }
    unsigned short getFileVersion() override { return 0; }

protected:
    const SerializedItem* getItem(const String&, bool) override { return nullptr; }
    const SerializedItem* getItem(unsigned int, bool) override { return nullptr; }
};

struct Stored {
    GrowableMemoryBuffer buffer;

    Bytes write(Item* item, SerializeAdapter::EventHandlerMode mode = SerializeAdapter::kEventHandlersOmitted)
    {
        MemoryOutputStream stream(&buffer);
        PlainOut out(&stream);
        out.setEventHandlerMode(mode);
        item->serialize(&out);
        EXPECT_FALSE(out.hasFailed());
        return Bytes(buffer.getData(), buffer.getData() + buffer.getSize());
    }
    /// True when the item read exactly what was written.
    bool read(Item* item, SerializeAdapter::EventHandlerMode mode = SerializeAdapter::kEventHandlersOmitted)
    {
        buffer.seek(0);
        MemoryInputStream stream(&buffer);
        PlainIn in(&stream);
        in.setEventHandlerMode(mode);
        item->serialize(&in);
        return !in.hasFailed() && stream.getAvailable() == 0;
    }
};

} // namespace

TEST(StoredForms, MaterialStoresDynamicFrictionFirst)
{
    RBMaterial material(0.25f, 0.5f, 1.0f);
    Stored stored;
    // No user data, not managed; then 0.5, 0.25 and 1 as big-endian floats.
    EXPECT_EQ(stored.write(&material),
        (Bytes {0, 0, 0x3F, 0x00, 0x00, 0x00, 0x3E, 0x80, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00}));
    RBMaterial back;
    EXPECT_TRUE(stored.read(&back));
    EXPECT_EQ(back.getNominalStaticFriction(), 0.25f);
    EXPECT_EQ(back.getNominalDynamicFriction(), 0.5f);
    EXPECT_EQ(back.getNominalRestitution(), 1.0f);
}

TEST(StoredForms, BodyComesBackWithItsMotionAndHandlersOnlyWhereTheyAreKept)
{
    EventRecorder contact, motion;
    RigidBody body(Frame(Matrix::createRotation(Vector(0, 0.5f, 0)), Point(1, 2, 3)), 2.0f, InertiaTensor(1, 2, 3));
    body.setVelocity(Vector(4, 5, 6), false);
    body.setAngularVelocity(Vector(0, 1, 0), false);
    body.setAcceleration(Vector(0, -10, 0), false);
    body.setDeactivationThreshold(0.25f);
    body.setContactEventHandler(&contact);
    body.setMotionEventHandler(&motion);

    struct Case {
        SerializeAdapter::EventHandlerMode writeMode, readMode;
        bool handlersBack;
    };
    const Case cases[] = {
        {SerializeAdapter::kEventHandlersOmitted, SerializeAdapter::kEventHandlersOmitted, false},
        {SerializeAdapter::kEventHandlersStored, SerializeAdapter::kEventHandlersStored, true},
        {SerializeAdapter::kEventHandlersStored, SerializeAdapter::kEventHandlersOmitted, false},
    };
    for (const Case& c : cases) {
        Stored stored;
        stored.write(&body, c.writeMode);
        RigidBody back;
        back.setContactEventHandler(&motion);
        EXPECT_TRUE(stored.read(&back, c.readMode));
        EXPECT_EQ(back.getFrame(), body.getFrame());
        EXPECT_EQ(back.getMass(), 2.0f);
        EXPECT_EQ(back.getInertiaTensor().getType(), InertiaTensor::DIAGONAL);
        EXPECT_TRUE(back.isDynamic());
        EXPECT_EQ(back.getVelocity(), Vector(4, 5, 6));
        EXPECT_EQ(back.getAngularVelocity(), Vector(0, 1, 0));
        EXPECT_EQ(back.getAcceleration(), Vector(0, -10, 0));
        EXPECT_EQ(back.getDeactivationThreshold(), 0.25f);
        EXPECT_EQ(back.getContactEventHandler(), c.handlersBack ? &contact : nullptr);
        EXPECT_EQ(back.getMotionEventHandler(), c.handlersBack ? &motion : nullptr);
    }
    // Stored handlers were given tokens; a handler that goes away gives its token back.
    RemoteDebug::removeObject(&contact, RemoteDebug::kObjectMask);
    RemoteDebug::removeObject(&motion, RemoteDebug::kObjectMask);
}
