// The vehicle tags: tyre materials as items, and cars with their wheels, drivetrain parts and
// axes. Part readers build their part at their element's end and keep it until the car reader
// takes it, so that nothing a failed document built is left behind.

#include "vehicle/kvr_vehicletagreaders.h"

#include "kvr_debug.h"
#include "kvr_itemcontainer.h"
#include "reader/kvr_frametagreader.h"
#include "reader/kvr_readermodule.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbelementtagreader.h"
#include "rigidbody/kvr_rbutil.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vdifferential.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "vehicle/kvr_vwheel.h"
#include "vehicle/kvr_vwheelmaterial.h"

namespace kvr {

namespace {

/// Points and vectors take three numbers; a full inertia tensor six.
constexpr int kVectorLength = 3;
constexpr int kFullTensorLength = 6;

// Matched as a path ending, so one constant serves a wheel read as "/vwheel" and one read as
// "/vcar/leftfrontwheel". The leading slash keeps an element such as "subframe" from matching.
const char* const kFramePath = "/frame";

// Takes the frame from the reader module that runs this reader, and falls back to a default Frame
// when the reader has none, so callers can combine the result without a null check.
Frame outputFrame(const TagReader& reader)
{
    return reader.getReaderModule() ? reader.getReaderModule()->getOutputFrame() : Frame();
}

/// True when one of the body's elements is a rigid-body element: a car's wheels bring elements
/// of their own, which have no shape and so no inertia.
bool hasRigidBodyElement(const BoundedEntity& body)
{
    // Walks the body's element list and stops at the first rigid-body element. An empty list also
    // gives false, so a caller that must tell "no elements" from "only wheel elements" has to
    // check the list itself.
    for (const Element* element = body.getElements().getFirst(); element; element = element->getNextInList())
        if (element->hasCapability(ClassId::kRBElement))
            return true;
    return false;
}

/// The part a reader built goes to `set`, and the part it replaces is deleted.
template <class Part, class Setter> void replacePart(Part* part, Setter set)
{
    // A null part means the reader built nothing, and the slot then keeps what it has. Otherwise
    // `set` must hand back the part it displaced, which is deleted here. For a slot that was empty
    // that is null, and deleting null does nothing.
    if (part)
        delete set(part);
}

} // namespace

// --- Tyre materials --------------------------------------------------------------------------

TagReader* VWheelMaterialTagReader::clone() const { return KVR_NEW VWheelMaterialTagReader; }

Item* VWheelMaterialTagReader::getItem() { return m_material; }

// Values are only collected here, because the material's constructor takes all four at once.
// Attributes may therefore come in any order, a repeated one overwrites the earlier value, and one
// that is absent leaves the member as it was.
void VWheelMaterialTagReader::onAttribute(String name, float value)
{
    if (name == "nominalstaticfriction")
        m_staticFriction = value;
    else if (name == "nominaldynamicfriction")
        m_dynamicFriction = value;
    else if (name == "nominalrestitution")
        m_restitution = value;
    else if (name == "rollingfriction")
        m_rollingFriction = value;
    // The base gets the attribute even when it was matched above, so its own handling of
    // attributes still runs.
    ItemTagReader::onAttribute(name, value);
}

void VWheelMaterialTagReader::onEnd()
{
    // Kept in the member as well as inserted, because getItem() reports the element's result from
    // there.
    m_material = KVR_NEW VWheelMaterial(m_staticFriction, m_dynamicFriction, m_restitution, m_rollingFriction);
    insertItem(m_material);
    ItemTagReader::onEnd();
}

TagReader* VBrushWheelMaterialTagReader::clone() const { return KVR_NEW VBrushWheelMaterialTagReader; }

// Adds the two stiffnesses and passes every name on to the plain material reader, which picks out
// the friction and restitution values that onEnd() here needs too.
void VBrushWheelMaterialTagReader::onAttribute(String name, float value)
{
    if (name == "lateralstiffness")
        m_lateralStiffness = value;
    else if (name == "longitudinalstiffness")
        m_longitudinalStiffness = value;
    VWheelMaterialTagReader::onAttribute(name, value);
}

void VBrushWheelMaterialTagReader::onEnd()
{
    // Stored in the inherited member, so the inherited getItem() returns the brush material
    // without an override.
    m_material = KVR_NEW VBrushWheelMaterial(m_staticFriction, m_dynamicFriction, m_restitution, m_rollingFriction,
        m_lateralStiffness, m_longitudinalStiffness);
    insertItem(m_material);
    // Goes straight to ItemTagReader. Calling VWheelMaterialTagReader::onEnd() instead would build
    // and insert a second, plain material and overwrite m_material with it.
    ItemTagReader::onEnd();
}

// --- Wheel -----------------------------------------------------------------------------------

VWheelTagReader::VWheelTagReader(const VWheelTagReader& other)
    : TagReader(other)
{
    *this = other;
}

// The copy constructor relies on this operator as well, so a new attribute member has to be added
// here or copies will lose it. What was read is copied; what belongs to an element in progress is
// not.
VWheelTagReader& VWheelTagReader::operator=(const VWheelTagReader& other)
{
    TagReader::operator=(other);
    m_material = other.m_material;
    m_frame = other.m_frame;
    m_radius = other.m_radius;
    m_mass = other.m_mass;
    m_springStiffness = other.m_springStiffness;
    m_springDamping = other.m_springDamping;
    m_nominalSpringLength = other.m_nominalSpringLength;
    m_minimumSpringLength = other.m_minimumSpringLength;
    // The frame reader is a child of the other reader, and this one must not take it for its own.
    // The wheel likewise stays with the reader that built it: with a shared pointer both
    // destructors would delete the same wheel.
    m_frameReader = nullptr;
    m_wheel = nullptr;
    return *this;
}

// Deletes a wheel that no one took, for example when the document fails after the wheel's element
// ended, or when the element's name fits no slot of the car. After releaseWheel() the pointer is
// null and nothing is deleted.
VWheelTagReader::~VWheelTagReader() { delete m_wheel; }

// Makes a fresh reader rather than a copy of this one, so values read for one wheel do not carry
// over to the next. The other part readers do the same.
TagReader* VWheelTagReader::clone() const { return KVR_NEW VWheelTagReader; }

// Hands the wheel over together with the duty to delete it. The member is cleared, so a second
// call returns null and the destructor leaves the wheel alone.
VWheel* VWheelTagReader::releaseWheel()
{
    VWheel* wheel = m_wheel;
    m_wheel = nullptr;
    return wheel;
}

void VWheelTagReader::onAttribute(String name, float value)
{
    if (name == "radius")
        m_radius = value;
    else if (name == "mass")
        m_mass = value;
    else if (name == "springstiffness")
        m_springStiffness = value;
    else if (name == "springdamping")
        m_springDamping = value;
    else if (name == "nominalspringlength")
        m_nominalSpringLength = value;
    else if (name == "minimumspringlength")
        m_minimumSpringLength = value;
    TagReader::onAttribute(name, value);
}

// Resolves the material by name at once, so the material must already be in the input container
// when the wheel's attributes are read. The wheel reader only refers to the material and does not
// delete it.
void VWheelTagReader::onAttribute(String name, String value)
{
    if (name == "material") {
        const ReaderModule* module = getReaderModule();
        ItemContainer* input = module ? module->getInputItemContainer() : nullptr;
        // Stays null without a reader module, without an input container, or for an empty name, so
        // the lookup is skipped in those cases.
        Item* item = input && !value.isEmpty() ? input->find(value.getArray()) : nullptr;
        // Cleared first, so a failed lookup does not leave an earlier material in place. A name
        // that finds nothing ends here with null and without a message; an item of another class
        // is reported as well.
        m_material = nullptr;
        if (item && item->hasCapability(ClassId::kVWheelMaterial))
            m_material = static_cast<VWheelMaterial*>(item);
        else if (item)
            KVR_ERROR("Wheel material " << value << " is no wheel material; the wheel takes the default one");
    }
    TagReader::onAttribute(name, value);
}

TagReader* VWheelTagReader::getTagReader(String path)
{
    if (path.endsWith(kFramePath)) {
        // Remembered so that onChildEnd() can recognise this child by its address before casting
        // it. This class does not delete the frame reader.
        m_frameReader = KVR_NEW FrameTagReader;
        return m_frameReader;
    }
    return TagReader::getTagReader(path);
}

void VWheelTagReader::onChildEnd(String name, TagReader* child)
{
    if (child && child == m_frameReader) {
        m_frame = static_cast<FrameTagReader*>(child)->getFrame();
        // Cleared once the frame is copied out, so that a later child reader which happens to get
        // the same address is not taken for a frame reader.
        m_frameReader = nullptr;
    }
    TagReader::onChildEnd(name, child);
}

void VWheelTagReader::onEnd()
{
    // Built at the element's end, when the material attribute and the nested frame have both been
    // read; the constructor needs the two of them.
    if (!m_wheel)
        m_wheel = KVR_NEW VWheel(m_material, m_frame);
    // Allocation can yield null. The reader then ends normally without a wheel, and replacePart()
    // later leaves the car's slot untouched.
    if (m_wheel) {
        m_wheel->setRadius(m_radius);
        m_wheel->setMass(m_mass);
        m_wheel->setSpringStiffness(m_springStiffness);
        m_wheel->setSpringDamping(m_springDamping);
        m_wheel->setNominalSpringLength(m_nominalSpringLength);
        m_wheel->setMinimumSpringLength(m_minimumSpringLength);
    }
    TagReader::onEnd();
}

// --- Motor -----------------------------------------------------------------------------------

VMotorTagReader::VMotorTagReader(const VMotorTagReader& other)
    : TagReader(other)
{
    *this = other;
}

VMotorTagReader& VMotorTagReader::operator=(const VMotorTagReader& other)
{
    TagReader::operator=(other);
    m_momentOfInertia = other.m_momentOfInertia;
    for (int i = 0; i < 3; ++i) {
        m_driveConstants[i] = other.m_driveConstants[i];
        m_brakeConstants[i] = other.m_brakeConstants[i];
    }
    // The motor remains with the reader that built it, as it is deleted by that reader's
    // destructor.
    m_motor = nullptr;
    return *this;
}

VMotorTagReader::~VMotorTagReader() { delete m_motor; }

TagReader* VMotorTagReader::clone() const { return KVR_NEW VMotorTagReader; }

// Passes ownership to the caller and clears the member, so the destructor does not delete a motor
// that is already in a car.
VMotor* VMotorTagReader::releaseMotor()
{
    VMotor* motor = m_motor;
    m_motor = nullptr;
    return motor;
}

void VMotorTagReader::onAttribute(String name, float value)
{
    static const char* const kDrive[3] = {"driveconstant0", "driveconstant1", "driveconstant2"};
    static const char* const kBrake[3] = {"brakeconstant0", "brakeconstant1", "brakeconstant2"};
    if (name == "momentofinertia")
        m_momentOfInertia = value;
    // The digit in the attribute name is the array index: "brakeconstant1" matches kBrake[1] and
    // sets m_brakeConstants[1]. The two name tables must therefore keep the order of the arrays,
    // which onEnd() passes on by the same index.
    for (int i = 0; i < 3; ++i) {
        if (name == kDrive[i])
            m_driveConstants[i] = value;
        else if (name == kBrake[i])
            m_brakeConstants[i] = value;
    }
    TagReader::onAttribute(name, value);
}

void VMotorTagReader::onEnd()
{
    if (!m_motor)
        m_motor = KVR_NEW VMotor(m_momentOfInertia);
    // The constructor takes only the moment of inertia, so the six constants follow through
    // setters, once the motor is known to exist.
    if (m_motor) {
        m_motor->setDriveConstant0(m_driveConstants[0]);
        m_motor->setDriveConstant1(m_driveConstants[1]);
        m_motor->setDriveConstant2(m_driveConstants[2]);
        m_motor->setBrakeConstant0(m_brakeConstants[0]);
        m_motor->setBrakeConstant1(m_brakeConstants[1]);
        m_motor->setBrakeConstant2(m_brakeConstants[2]);
    }
    TagReader::onEnd();
}

// --- Gearbox ---------------------------------------------------------------------------------

VGearboxTagReader::VGearboxTagReader(const VGearboxTagReader& other)
    : TagReader(other)
{
    *this = other;
}

// The ratios collected so far are copied along with the clutch torque, so contents read into the
// copy would be added after them. The gearbox itself is not shared.
VGearboxTagReader& VGearboxTagReader::operator=(const VGearboxTagReader& other)
{
    TagReader::operator=(other);
    m_ratios = other.m_ratios;
    m_maximumClutchTorque = other.m_maximumClutchTorque;
    m_gearbox = nullptr;
    return *this;
}

VGearboxTagReader::~VGearboxTagReader() { delete m_gearbox; }

TagReader* VGearboxTagReader::clone() const { return KVR_NEW VGearboxTagReader; }

VGearbox* VGearboxTagReader::releaseGearbox()
{
    VGearbox* gearbox = m_gearbox;
    m_gearbox = nullptr;
    return gearbox;
}

void VGearboxTagReader::onAttribute(String name, float value)
{
    if (name == "maxclutchtorque")
        m_maximumClutchTorque = value;
    TagReader::onAttribute(name, value);
}

// Each call appends one ratio, so the gears keep the order of the document: contents of 3, 2 and 1
// give m_ratios those three entries in that order.
void VGearboxTagReader::onContents(float value)
{
    m_ratios.add(value);
    TagReader::onContents(value);
}

void VGearboxTagReader::onEnd()
{
    // The ratios go in through the constructor, so the gearbox can only be built once the
    // element's contents are complete. The clutch torque is set afterwards.
    if (!m_gearbox)
        m_gearbox = KVR_NEW VGearbox(m_ratios);
    if (m_gearbox)
        m_gearbox->setMaximumClutchTorque(m_maximumClutchTorque);
    TagReader::onEnd();
}

// --- Differential ----------------------------------------------------------------------------

VDifferentialTagReader::VDifferentialTagReader(const VDifferentialTagReader& other)
    : TagReader(other)
{
    *this = other;
}

VDifferentialTagReader& VDifferentialTagReader::operator=(const VDifferentialTagReader& other)
{
    TagReader::operator=(other);
    m_ratio = other.m_ratio;
    m_lock = other.m_lock;
    // Left out of the copy because each reader deletes the differential it holds.
    m_differential = nullptr;
    return *this;
}

VDifferentialTagReader::~VDifferentialTagReader() { delete m_differential; }

TagReader* VDifferentialTagReader::clone() const { return KVR_NEW VDifferentialTagReader; }

VDifferential* VDifferentialTagReader::releaseDifferential()
{
    VDifferential* differential = m_differential;
    m_differential = nullptr;
    return differential;
}

// The names are matched exactly, and a value is held until onEnd() applies it to the differential.
void VDifferentialTagReader::onAttribute(String name, float value)
{
    if (name == "ratio")
        m_ratio = value;
    else if (name == "lock")
        m_lock = value;
    TagReader::onAttribute(name, value);
}

void VDifferentialTagReader::onEnd()
{
    if (!m_differential)
        m_differential = KVR_NEW VDifferential();
    // Both values are set even when the document names neither; the differential then gets the
    // reader's initial values instead of its own.
    if (m_differential) {
        m_differential->setRatio(m_ratio);
        m_differential->setLock(m_lock);
    }
    TagReader::onEnd();
}

// --- Shaft -----------------------------------------------------------------------------------

VAxleTagReader::VAxleTagReader(const VAxleTagReader& other)
    : TagReader(other)
{
    *this = other;
}

VAxleTagReader& VAxleTagReader::operator=(const VAxleTagReader& other)
{
    TagReader::operator=(other);
    m_momentOfInertia = other.m_momentOfInertia;
    m_axle = nullptr;
    return *this;
}

VAxleTagReader::~VAxleTagReader() { delete m_axle; }

TagReader* VAxleTagReader::clone() const { return KVR_NEW VAxleTagReader; }

// The car reader calls this only after the element's name has matched a shaft slot. From then on
// the caller must delete the shaft or give it to an owner.
VAxle* VAxleTagReader::releaseAxle()
{
    VAxle* axle = m_axle;
    m_axle = nullptr;
    return axle;
}

void VAxleTagReader::onAttribute(String name, float value)
{
    if (name == "momentofinertia")
        m_momentOfInertia = value;
    TagReader::onAttribute(name, value);
}

void VAxleTagReader::onEnd()
{
    // The moment of inertia is passed at construction and there is no setter call after it, so the
    // shaft must not be built before the attributes are read.
    if (!m_axle)
        m_axle = KVR_NEW VAxle(m_momentOfInertia);
    TagReader::onEnd();
}

// --- Car -------------------------------------------------------------------------------------

VCarTagReader::AxisTagReader::~AxisTagReader() = default;

TagReader* VCarTagReader::AxisTagReader::clone() const { return KVR_NEW AxisTagReader; }

// Takes an axis value only as exactly three numbers. With any other count the member keeps its
// value, which also keeps the reads of values[0] to values[2] inside the array.
void VCarTagReader::AxisTagReader::onAttribute(String name, int count, float* values)
{
    if (count == kVectorLength) {
        if (name == "center")
            axis.center.set(values[0], values[1], values[2]);
        else if (name == "extent")
            axis.extent.set(values[0], values[1], values[2]);
        else if (name == "up")
            axis.up.set(values[0], values[1], values[2]);
    }
    TagReader::onAttribute(name, count, values);
}

VCarTagReader::VCarTagReader(const VCarTagReader& other)
    : ItemTagReader(other)
{
    *this = other;
}

// Copies what the attributes, frame and axes gave, but neither the car nor the frame reader, both
// of which belong to the element the other reader is working on.
VCarTagReader& VCarTagReader::operator=(const VCarTagReader& other)
{
    ItemTagReader::operator=(other);
    m_frame = other.m_frame;
    m_velocity = other.m_velocity;
    m_angularVelocity = other.m_angularVelocity;
    m_mass = other.m_mass;
    m_inertiaTensor = other.m_inertiaTensor;
    m_automaticInertia = other.m_automaticInertia;
    m_type = other.m_type;
    m_ackermanRatio = other.m_ackermanRatio;
    m_drive = other.m_drive;
    m_frontAxis = other.m_frontAxis;
    m_rearAxis = other.m_rearAxis;
    // The car belongs to the reader that made it.
    m_frameReader = nullptr;
    m_car = nullptr;
    return *this;
}

VCarTagReader::~VCarTagReader() = default;

TagReader* VCarTagReader::clone() const { return KVR_NEW VCarTagReader; }

Item* VCarTagReader::getItem() { return m_car; }

// May be called repeatedly: the first child's begin makes the car, later calls return at once, and
// onEnd() covers a car element without children. If allocation gave null, the next call tries
// again.
void VCarTagReader::makeCar()
{
    if (m_car)
        return;
    m_car = KVR_NEW VCar();
    // Held until inserted, so that a document that fails inside the element leaks nothing.
    holdItem(m_car);
}

void VCarTagReader::onAttribute(String name, int count, float* values)
{
    // Velocities with another count fall through all branches and change nothing here. Inertia is
    // tested by name first, because it has two valid lengths.
    if (count == kVectorLength && name == "velocity") {
        m_velocity.set(values[0], values[1], values[2]);
    } else if (count == kVectorLength && name == "angularvelocity") {
        m_angularVelocity.set(values[0], values[1], values[2]);
    } else if (name == "inertia") {
        // Fewer than three numbers, four and five are neither form.
        if (count == kVectorLength) {
            m_inertiaTensor = InertiaTensor(values[0], values[1], values[2]);
            // Explicit numbers switch the automatic computation off; otherwise onEnd() would
            // compute a tensor and not use this one. The flag changes only when a valid form was
            // read, so an inertia of four numbers leaves both tensor and flag as they were.
            m_automaticInertia = false;
        } else if (count == kFullTensorLength) {
            m_inertiaTensor = InertiaTensor(values[0], values[1], values[2], values[3], values[4], values[5]);
            m_automaticInertia = false;
        }
    }
    ItemTagReader::onAttribute(name, count, values);
}

void VCarTagReader::onAttribute(String name, float value)
{
    if (name == "type") {
        m_type = static_cast<unsigned int>(toInt(value));
    } else if (name == "mass") {
        m_mass = value;
    } else if (name == "inertia") {
        // The one-number form of inertia. It ends the automatic mode just like the three- and
        // six-number forms.
        m_inertiaTensor = InertiaTensor(value);
        m_automaticInertia = false;
    } else if (name == "ackerman") {
        m_ackermanRatio = value;
    }
    ItemTagReader::onAttribute(name, value);
}

void VCarTagReader::onAttribute(String name, String value)
{
    if (name == "inertia" && value == "auto") {
        // Sets only the flag. A tensor read earlier stays stored, but onEnd() ignores it while the
        // flag is true.
        m_automaticInertia = true;
    } else if (name == "drive") {
        // Anything other than "front" or "rear" selects four-wheel drive, so a misspelt value does
        // so too, without a message.
        if (value == "front")
            m_drive = kFrontDrive;
        else if (value == "rear")
            m_drive = kRearDrive;
        else
            m_drive = kFourWheelDrive;
    }
    ItemTagReader::onAttribute(name, value);
}

TagReader* VCarTagReader::getTagReader(String path)
{
    if (path.endsWith(kFramePath)) {
        m_frameReader = KVR_NEW FrameTagReader;
        return m_frameReader;
    }
    // Both axes use the same reader class. Which of the two was read is decided by the element
    // name in onChildEnd(), so no pointer to the reader is kept.
    if (path.endsWith("/frontaxis") || path.endsWith("/rearaxis"))
        return KVR_NEW AxisTagReader;
    return ItemTagReader::getTagReader(path);
}

void VCarTagReader::onChildBegin(String name, TagReader* child)
{
    // The car must exist before its parts end.
    makeCar();
    ItemTagReader::onChildBegin(name, child);
}

// Sorts the finished child by kind: the frame by its remembered address, an axis by its type,
// everything else by takePart(). Frame and axis values are only stored, because they are applied
// to the car in onEnd().
void VCarTagReader::onChildEnd(String name, TagReader* child)
{
    if (child && child == m_frameReader) {
        m_frame = static_cast<FrameTagReader*>(child)->getFrame();
        m_frameReader = nullptr;
    } else if (auto* axis = dynamic_cast<AxisTagReader*>(child)) {
        if (name == "frontaxis")
            m_frontAxis = axis->axis;
        else if (name == "rearaxis")
            m_rearAxis = axis->axis;
    } else if (m_car) {
        // Without a car (memory refused) the parts stay with their readers, which delete them.
        takePart(name, child);
    }
    ItemTagReader::onChildEnd(name, child);
}

// Tests the reader's type first and the element's name second, and releases the part only when
// both fit. With an unknown name the part stays in its reader, whose destructor deletes it. A null
// child fails every cast and is ignored.
void VCarTagReader::takePart(const String& name, TagReader* child)
{
    VCar* car = m_car;
    if (auto* elementReader = dynamic_cast<RBElementTagReader*>(child)) {
        if (name == "rbelement")
            if (auto* element = static_cast<RBElement*>(elementReader->releaseItem()))
                car->insertElement(element);
    } else if (auto* wheelReader = dynamic_cast<VWheelTagReader*>(child)) {
        // The position in this table is the wheel index given to setWheel(), so the order matters:
        // "leftrearwheel" is found at i = 2 and goes to slot 2. A second element of the same name
        // replaces the first wheel, which replacePart() deletes.
        static const char* const kWheelNames[4]
            = {"rightfrontwheel", "leftfrontwheel", "leftrearwheel", "rightrearwheel"};
        for (unsigned int i = 0; i < 4; ++i)
            if (name == kWheelNames[i])
                replacePart(wheelReader->releaseWheel(), [&](VWheel* wheel) { return car->setWheel(i, wheel); });
    } else if (auto* motorReader = dynamic_cast<VMotorTagReader*>(child)) {
        if (name == "motor")
            replacePart(motorReader->releaseMotor(), [&](VMotor* motor) { return car->setMotor(motor); });
    } else if (auto* gearboxReader = dynamic_cast<VGearboxTagReader*>(child)) {
        if (name == "gearbox")
            replacePart(gearboxReader->releaseGearbox(), [&](VGearbox* gearbox) { return car->setGearbox(gearbox); });
    } else if (auto* differentialReader = dynamic_cast<VDifferentialTagReader*>(child)) {
        // Picks the setter by name, so release and replacement are written once for the three
        // slots. It stays null for an unknown name, and the differential is then not released.
        VDifferential* (VCar::*set)(VDifferential*) = nullptr;
        if (name == "frontdifferential")
            set = &VCar::setFrontDifferential;
        else if (name == "middledifferential")
            set = &VCar::setMiddleDifferential;
        else if (name == "reardifferential")
            set = &VCar::setRearDifferential;
        if (set)
            replacePart(differentialReader->releaseDifferential(),
                [&](VDifferential* differential) { return (car->*set)(differential); });
    } else if (auto* axleReader = dynamic_cast<VAxleTagReader*>(child)) {
        VAxle* (VCar::*set)(VAxle*) = nullptr;
        if (name == "driveshaft")
            set = &VCar::setDriveShaft;
        else if (name == "frontshaft")
            set = &VCar::setFrontShaft;
        else if (name == "rearshaft")
            set = &VCar::setRearShaft;
        // Checked before releaseAxle() runs: a shaft released without a slot to go to would have
        // no owner.
        if (set)
            replacePart(axleReader->releaseAxle(), [&](VAxle* axle) { return (car->*set)(axle); });
    }
}

void VCarTagReader::onEnd()
{
    // Needed for an element without children, where onChildBegin() has not made the car.
    makeCar();
    if (!m_car) {
        // The base still has to finish the element even though there is no car to set up.
        ItemTagReader::onEnd();
        return;
    }
    insertItem(m_car);
    m_car->setDynamic(true);
    m_car->setActive(true);
    // The frame in the document is relative to the reader module's output frame, so it is
    // transformed into that frame's parent before the car gets it.
    m_car->setFrame(outputFrame(*this).transformToParent(m_frame));
    m_car->setMass(m_mass);
    m_car->setType(m_type);
    m_car->setVelocity(m_velocity, true);
    m_car->setAngularVelocity(m_angularVelocity, true);
    // The elements are all in by now, and the mass is the final one.
    if (m_automaticInertia) {
        // Without a shape the tensor comes out zero: the car could neither pitch nor roll. A
        // car with no element at all is reported by the computation itself.
        if (m_car->getElements().getFirst() && !hasRigidBodyElement(*m_car))
            KVR_ERROR("A car without rbelement gets no inertia from its elements: give it an rbelement or an "
                      "inertia attribute.");
        // Runs even after the message above, so the error reports the problem but does not stop
        // the car from being read.
        RBUtil::computeInertiaTensor(m_car);
    } else
        m_car->setInertiaTensor(m_inertiaTensor);
    m_car->setAckermanRatio(m_ackermanRatio);
    m_car->setDrive(m_drive);
    // An axis that cannot be built leaves its wheels where they were.
    m_car->setFrontAxis(m_frontAxis.center, m_frontAxis.extent, m_frontAxis.up);
    // The axes come after the children, so the wheels are in their slots when an axis is built.
    // Without an axis element the reader's initial values are passed.
    m_car->setRearAxis(m_rearAxis.center, m_rearAxis.extent, m_rearAxis.up);
    ItemTagReader::onEnd();
}

} // namespace kvr
