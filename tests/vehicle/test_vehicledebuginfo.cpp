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

constexpr unsigned char kCreateObject = 1;
constexpr unsigned char kAddChild = 3;
constexpr unsigned char kParameter = 5;
constexpr unsigned char kPlainKind = 0;
constexpr unsigned char kWheelKind = 13;

/// The wire's label hash: the sum of (i + 1) times character i.
std::uint32_t labelHash(const std::string& label)
{
    std::uint32_t hash = 0;
    for (std::size_t i = 0; i < label.size(); ++i)
        hash += std::uint32_t(i + 1) * std::uint32_t(static_cast<signed char>(label[i]));
    return hash;
}

/// Records the object stream while it lives.
class Viewer {
public:
    Viewer()
        : m_stream(&m_buffer)
    {
        RemoteDebug::setOutputStream(&m_stream);
        RemoteDebug::connect(RemoteDebug::kObjectMask);
    }
    ~Viewer()
    {
        RemoteDebug::disconnect();
        RemoteDebug::setOutputStream(nullptr);
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    std::vector<test::ObjectMessage> messages() const
    {
        return test::decodeObjectStream({m_buffer.getData(), m_buffer.getData() + m_buffer.getSize()});
    }

private:
    GrowableMemoryBuffer m_buffer;
    MemoryOutputStream m_stream;
};

/// The keys of the objects announced under `name` with the object kind `kind`.
std::vector<std::uint32_t> keysNamed(
    const std::vector<test::ObjectMessage>& messages, const std::string& name, unsigned char kind)
{
    std::vector<std::uint32_t> keys;
    for (const test::ObjectMessage& message : messages)
        if (message.type == kCreateObject && message.payload[0] == kind && message.text(5) == name)
            keys.push_back(message.word(1));
    return keys;
}

bool hasChild(const std::vector<test::ObjectMessage>& messages, std::uint32_t parent, std::uint32_t child)
{
    for (const test::ObjectMessage& message : messages)
        if (message.type == kAddChild && message.word(0) == parent && message.word(4) == child)
            return true;
    return false;
}

/// Of the given labels, those published for the object, in the order they were published.
std::vector<std::string> publishedOf(
    const std::vector<test::ObjectMessage>& messages, std::uint32_t key, const std::vector<std::string>& labels)
{
    std::vector<std::string> published;
    for (const test::ObjectMessage& message : messages) {
        if (message.type != kParameter || message.word(0) != key)
            continue;
        for (const std::string& label : labels)
            if (message.word(4) == labelHash(label))
                published.push_back(label);
    }
    return published;
}

TEST(VehicleDebugInformation, TheCarShowsItsSettingsAndItsWheelsBeneathIt)
{
    Viewer viewer;
    VCar* car = new VCar(Frame(), 1000.0f, Matrix::identity());
    const std::vector<test::ObjectMessage> messages = viewer.messages();

    const std::vector<std::uint32_t> bodies = keysNamed(messages, "Car", kPlainKind);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(keysNamed(messages, "Vehicle", kPlainKind), bodies);
    const std::vector<std::string> settings = {"Maximum Iterations", "Linear Tolerance", "Angular Tolerance"};
    EXPECT_EQ(publishedOf(messages, bodies[0], settings), settings);

    const std::vector<std::uint32_t> wheels = keysNamed(messages, "Wheel", kWheelKind);
    ASSERT_EQ(wheels.size(), 4u);
    const std::vector<std::string> wheelValues = {"Frame", "Attachment frame", "Radius", "Mass", "Steering angle",
        "Nominal spring length", "Minimum spring length", "Spring length", "Spring stiffness", "Spring damping",
        "Brake torque", "Spring magnitude", "Damper magnitude", "Roll magnitude", "Brake magnitude", "Side slip",
        "Forward slip", "Contact"};
    for (std::uint32_t wheel : wheels) {
        EXPECT_TRUE(hasChild(messages, bodies[0], wheel));
        const std::vector<std::string> shown = publishedOf(messages, wheel, wheelValues);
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
    gearbox.setRatio(2, 3.0f);
    const std::vector<test::ObjectMessage> messages = viewer.messages();

    const std::vector<std::uint32_t> keys = keysNamed(messages, "VGearbox", kPlainKind);
    ASSERT_EQ(keys.size(), 1u);
    const std::vector<std::string> labels
        = {"Gear ratio 0", "Gear ratio 1", "Gear ratio 2", "Gear", "Clutch", "Magnitude", "Maximum clutch torque"};
    std::vector<std::string> expected = labels;
    expected.push_back("Gear ratio 2");
    EXPECT_EQ(publishedOf(messages, keys[0], labels), expected);
}

} // namespace
