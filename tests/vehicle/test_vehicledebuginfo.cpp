// What a connected viewer learns of a car: the body with its settings, every part as a child of
// it, each wheel as a wheel object with its values, and the gearbox with one label per gear.

#include "../diagnostics/kvr_wiredecoder.h"
#include "kvr_remotedebug.h"
#include "kvr_testsupport.h"
#include "serialize/kvr_memorystream.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vwheel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvr;

namespace {

// Creates a car or a gearbox while a viewer is connected, then checks the debug messages that this
// produced. Viewer connects a memory stream to RemoteDebug, its messages() decodes the collected
// bytes, and keysNamed finds the keys under which an object was announced. Those keys then select
// the children and published labels to compare. Each test makes its Viewer before the object, so
// that the announcements land in the buffer.
constexpr unsigned char kPlainKind = 0;
constexpr unsigned char kWheelKind = 13;

/// Records the object stream while it lives.
class Viewer {
public:
    Viewer()
        : m_stream(&m_buffer)
    {
        // These calls are static, so the connection would outlive this object if the destructor
        // did not undo it.
        RemoteDebug::setOutputStream(&m_stream);
        RemoteDebug::connect(RemoteDebug::kObjectMask);
    }
    ~Viewer()
    {
        // Runs before the members are destroyed, so RemoteDebug never holds a pointer to a dead
        // stream.
        RemoteDebug::disconnect();
        RemoteDebug::setOutputStream(nullptr);
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    std::vector<test::ObjectMessage> messages() const
    {
        // Decodes from the first byte on each call; the result is a snapshot that later messages
        // do not change.
        return test::decodeObjectStream({m_buffer.getData(), m_buffer.getData() + m_buffer.getSize()});
    }

private:
    // Declared before the stream, which is built on its address and must be destroyed first.
    GrowableMemoryBuffer m_buffer;
    MemoryOutputStream m_stream;
};

/// The keys of the objects announced under `name` with the object kind `kind`.
std::vector<std::uint32_t> keysNamed(
    const std::vector<test::ObjectMessage>& messages, const std::string& name, unsigned char kind)
{
    std::vector<std::uint32_t> keys;
    // In a create message byte 0 is the kind, the four bytes from offset 1 are the key, and the
    // name starts at offset 5.
    for (const test::ObjectMessage& message : messages)
        if (message.type == test::kCreateObjectMessage && message.payload[0] == kind && message.text(5) == name)
            keys.push_back(message.word(1));
    return keys;
}

TEST(VehicleDebugInformation, TheCarShowsItsSettingsAndItsWheelsBeneathIt)
{
    Viewer viewer;
    VCar* car = new VCar(Frame(), 1000.0f, Matrix::identity());
    const std::vector<test::ObjectMessage> messages = viewer.messages();

    const std::vector<std::uint32_t> bodies = keysNamed(messages, "Car", kPlainKind);
    ASSERT_EQ(bodies.size(), 1u);
    // One object is announced under both names, so the two key lists must be equal, not merely of
    // equal length.
    EXPECT_EQ(keysNamed(messages, "Vehicle", kPlainKind), bodies);
    const std::vector<std::string> settings = {"Maximum Iterations", "Linear Tolerance", "Angular Tolerance"};
    EXPECT_EQ(test::publishedOf(messages, bodies[0], settings), settings);

    const std::vector<std::uint32_t> wheels = keysNamed(messages, "Wheel", kWheelKind);
    ASSERT_EQ(wheels.size(), 4u);
    const std::vector<std::string> wheelValues = {"Frame", "Attachment frame", "Radius", "Mass", "Steering angle",
        "Nominal spring length", "Minimum spring length", "Spring length", "Spring stiffness", "Spring damping",
        "Brake torque", "Spring magnitude", "Damper magnitude", "Roll magnitude", "Brake magnitude", "Side slip",
        "Forward slip", "Contact"};
    for (std::uint32_t wheel : wheels) {
        EXPECT_TRUE(test::hasChild(messages, bodies[0], wheel));
        const std::vector<std::string> shown = test::publishedOf(messages, wheel, wheelValues);
        // Values may be published again later, so only the first 18 are compared; the size check
        // also keeps the iterator range below within the vector.
        ASSERT_GE(shown.size(), wheelValues.size());
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + long(wheelValues.size())), wheelValues);
    }
    delete car;
}

TEST(VehicleDebugInformation, AGearboxLabelsEachRatioByItsGear)
{
    Viewer viewer;
    const float ratios[] = {-1.0f, 1.0f, 2.5f};
    VGearbox gearbox(3, ratios);
    // Publishes this label a second time, after the seven from construction, which is why the
    // expected list ends with it again.
    gearbox.setRatio(2, 3.0f);
    const std::vector<test::ObjectMessage> messages = viewer.messages();

    const std::vector<std::uint32_t> keys = keysNamed(messages, "VGearbox", kPlainKind);
    ASSERT_EQ(keys.size(), 1u);
    const std::vector<std::string> labels
        = {"Gear ratio 0", "Gear ratio 1", "Gear ratio 2", "Gear", "Clutch", "Magnitude", "Maximum clutch torque"};
    std::vector<std::string> expected = labels;
    expected.push_back("Gear ratio 2");
    EXPECT_EQ(test::publishedOf(messages, keys[0], labels), expected);
}

} // namespace
