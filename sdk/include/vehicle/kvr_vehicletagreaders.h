#pragma once

#include "kvr_array.h"
#include "kvr_frame.h"
#include "reader/kvr_itemtagreader.h"
#include "rigidbody/kvr_inertiatensor.h"

namespace kvr {

class VAxle;
class VBrushWheelMaterial;
class VCar;
class VDifferential;
class VGearbox;
class VMotor;
class VWheel;
class VWheelMaterial;

/// "vwheelmaterial": a `VWheelMaterial` item, inserted into the output container under the
/// element's name at its end. Attributes, one number each: "nominalstaticfriction" (default
/// 1.4), "nominaldynamicfriction" (1.2), "nominalrestitution" (0.5), "rollingfriction" (0.0001).
class KVR_API VWheelMaterialTagReader : public ItemTagReader {
public:
    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    using ItemTagReader::onAttribute;
    void onEnd() override;
    Item* getItem() override;

protected:
    float m_staticFriction = 1.4f;
    float m_dynamicFriction = 1.2f;
    float m_restitution = 0.5f;
    float m_rollingFriction = 0.0001f;
    VWheelMaterial* m_material = nullptr;
};

/// "vbrushwheelmaterial": a `VBrushWheelMaterial` item. The plain tyre's attributes, and
/// "lateralstiffness" (default 100) and "longitudinalstiffness" (10).
class KVR_API VBrushWheelMaterialTagReader : public VWheelMaterialTagReader {
public:
    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    using VWheelMaterialTagReader::onAttribute;
    void onEnd() override;

private:
    float m_lateralStiffness = 100.0f;
    float m_longitudinalStiffness = 10.0f;
};

/// "vwheel" and the four wheels of a car ("rightfrontwheel", "leftfrontwheel", "leftrearwheel",
/// "rightrearwheel"): a `VWheel`, built at the element's end. Attributes: "material", the name of
/// a wheel material in the input container (none, or a name that finds nothing, gives the shared
/// default; a name that finds an item of another class is reported and gives the default too);
/// one number each: "radius" (0.2), "mass" (10), "springstiffness" (90000), "springdamping"
/// (4000), "nominalspringlength" (0.1), "minimumspringlength" (0). A "frame" child is the local
/// attachment frame; a car's axes replace it.
///
/// The wheel is the reader's until a car element takes it (`releaseWheel`); a wheel that nothing
/// takes, as that of a top-level "vwheel", is deleted with its reader.
class KVR_API VWheelTagReader : public TagReader {
public:
    VWheelTagReader() = default;
    /// The copy holds no wheel.
    VWheelTagReader(const VWheelTagReader& other);
    VWheelTagReader& operator=(const VWheelTagReader& other);
    ~VWheelTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    void onAttribute(String name, String value) override;
    using TagReader::onAttribute;
    void onChildEnd(String name, TagReader* child) override;
    TagReader* getTagReader(String path) override;
    void onEnd() override;

    VWheel* getWheel() const { return m_wheel; }
    /// Hands the wheel over; the reader keeps none.
    VWheel* releaseWheel();

private:
    VWheelMaterial* m_material = nullptr;
    Frame m_frame;
    float m_radius = 0.2f;
    float m_mass = 10.0f;
    float m_springStiffness = 90000.0f;
    float m_springDamping = 4000.0f;
    float m_nominalSpringLength = 0.1f;
    float m_minimumSpringLength = 0.0f;
    TagReader* m_frameReader = nullptr;
    VWheel* m_wheel = nullptr;
};

/// "motor" of a car: a `VMotor`. Numbers: "momentofinertia" (1), "driveconstant0" (1000),
/// "driveconstant1" (0), "driveconstant2" (0), "brakeconstant0" (0), "brakeconstant1" (1),
/// "brakeconstant2" (0). The reader's until the car takes it.
class KVR_API VMotorTagReader : public TagReader {
public:
    VMotorTagReader() = default;
    VMotorTagReader(const VMotorTagReader& other);
    VMotorTagReader& operator=(const VMotorTagReader& other);
    ~VMotorTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    using TagReader::onAttribute;
    void onEnd() override;

    VMotor* getMotor() const { return m_motor; }
    VMotor* releaseMotor();

private:
    float m_momentOfInertia = 1.0f;
    float m_driveConstants[3] = {1000.0f, 0.0f, 0.0f};
    float m_brakeConstants[3] = {0.0f, 1.0f, 0.0f};
    VMotor* m_motor = nullptr;
};

/// "gearbox" of a car: a `VGearbox` with one gear per number of the contents, gear 0 first (no
/// numbers, no gears), and the number "maxclutchtorque" (1e9). The reader's until the car takes it.
class KVR_API VGearboxTagReader : public TagReader {
public:
    VGearboxTagReader() = default;
    VGearboxTagReader(const VGearboxTagReader& other);
    VGearboxTagReader& operator=(const VGearboxTagReader& other);
    ~VGearboxTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    using TagReader::onAttribute;
    void onContents(float value) override;
    using TagReader::onContents;
    void onEnd() override;

    VGearbox* getGearbox() const { return m_gearbox; }
    VGearbox* releaseGearbox();

private:
    Array<float> m_ratios;
    float m_maximumClutchTorque = 1e9f;
    VGearbox* m_gearbox = nullptr;
};

/// "frontdifferential", "middledifferential" and "reardifferential" of a car: a `VDifferential`.
/// Numbers "ratio" (0.5) and "lock" (0), each clamped to [0, 1]. The reader's until the car
/// takes it.
class KVR_API VDifferentialTagReader : public TagReader {
public:
    VDifferentialTagReader() = default;
    VDifferentialTagReader(const VDifferentialTagReader& other);
    VDifferentialTagReader& operator=(const VDifferentialTagReader& other);
    ~VDifferentialTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    using TagReader::onAttribute;
    void onEnd() override;

    VDifferential* getDifferential() const { return m_differential; }
    VDifferential* releaseDifferential();

private:
    float m_ratio = 0.5f;
    float m_lock = 0.0f;
    VDifferential* m_differential = nullptr;
};

/// "driveshaft", "frontshaft" and "rearshaft" of a car: a `VAxle` of moment of inertia
/// "momentofinertia" (1). The reader's until the car takes it.
class KVR_API VAxleTagReader : public TagReader {
public:
    VAxleTagReader() = default;
    VAxleTagReader(const VAxleTagReader& other);
    VAxleTagReader& operator=(const VAxleTagReader& other);
    ~VAxleTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    using TagReader::onAttribute;
    void onEnd() override;

    VAxle* getAxle() const { return m_axle; }
    VAxle* releaseAxle();

private:
    float m_momentOfInertia = 1.0f;
    VAxle* m_axle = nullptr;
};

/// "vcar": a `VCar` with only the parts its children give (the car makes the missing motor,
/// gearbox, shafts and differentials at its first solve), inserted into the output container at
/// the element's end, dynamic and active.
///
/// Attributes: "name"; "type", the entity type, truncated toward zero; "mass" (1000);
/// "inertia": "auto" (the default, worked out from the car's elements), a number (that value on
/// the diagonal), or three or six numbers (the diagonal, then xy, xz, yz); other lists are
/// ignored; "velocity" and "angularvelocity", three numbers; "ackerman", the Ackermann ratio
/// (0); "drive": "front" (the default), "rear", or any other text for four-wheel drive.
///
/// Children: "frame" (the car's frame within the enclosing frames), "rbelement" (an element of
/// the body), the four wheels, "motor", "gearbox", the three differentials and the three shafts,
/// each replacing the car's part (the replaced one is deleted), and "frontaxis" and "rearaxis",
/// which place the wheels at the end: front wheels about (0, 0, 0.75) and rear wheels about
/// (0, 0, -0.75), 0.5 to each side, unless an axis says otherwise.
class KVR_API VCarTagReader : public ItemTagReader {
public:
    /// Where an axis puts its two wheels (`VCar::setFrontAxis`), in car coordinates.
    struct Axis {
        Point center;
        /// From the centre to the right wheel.
        Vector extent;
        Vector up;
    };

    /// "frontaxis" and "rearaxis" inside a car: three numbers each for "center" (default
    /// (0, 0, -0.75) for either axis), "extent" (default (0.5, 0, 0)) and "up" (0, 1, 0); lists
    /// of other lengths are ignored.
    class KVR_API AxisTagReader : public TagReader {
    public:
        AxisTagReader() = default;
        ~AxisTagReader() override;
        TagReader* clone() const override;
        void onAttribute(String name, int count, float* values) override;
        using TagReader::onAttribute;

        Axis axis {Point(0.0f, 0.0f, -0.75f), Vector(0.5f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)};
    };

    VCarTagReader() = default;
    /// The copy holds no car.
    VCarTagReader(const VCarTagReader& other);
    VCarTagReader& operator=(const VCarTagReader& other);
    ~VCarTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, float value) override;
    void onAttribute(String name, String value) override;
    using ItemTagReader::onAttribute;
    void onChildBegin(String name, TagReader* child) override;
    void onChildEnd(String name, TagReader* child) override;
    TagReader* getTagReader(String path) override;
    void onEnd() override;
    /// The car; null before the first child element begins.
    Item* getItem() override;

private:
    void makeCar();
    /// Gives the car the part a child reader built, if the child is one of the car's parts.
    void takePart(const String& name, TagReader* child);

    Frame m_frame;
    Vector m_velocity;
    Vector m_angularVelocity;
    float m_mass = 1000.0f;
    InertiaTensor m_inertiaTensor;
    bool m_automaticInertia = true;
    unsigned int m_type = 0;
    float m_ackermanRatio = 0.0f;
    unsigned int m_drive = kFrontDrive;
    Axis m_frontAxis {Point(0.0f, 0.0f, 0.75f), Vector(0.5f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)};
    Axis m_rearAxis {Point(0.0f, 0.0f, -0.75f), Vector(0.5f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)};
    TagReader* m_frameReader = nullptr;
    VCar* m_car = nullptr;

    static constexpr unsigned int kRearDrive = 0;
    static constexpr unsigned int kFrontDrive = 1;
    static constexpr unsigned int kFourWheelDrive = 2;
};

} // namespace kvr
