// The car: its named parts, their wiring by drive type, the placing of the wheels on two axes,
// the Ackermann steering and the stored form of the parts.

#include "vehicle/kvr_vcar.h"

#include "kvr_debug.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vdifferential.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "vehicle/kvr_vwheel.h"

#include <cmath>

namespace kvr {

namespace {

/// The wheels' slots.
enum : unsigned int { kRightFront = 0, kLeftFront = 1, kLeftRear = 2, kRightRear = 3 };

/// The gearbox a car makes for itself: gear 0 reverse, gear 1 forward, both 1 to 1.
constexpr unsigned int kDefaultGearCount = 2;
constexpr unsigned int kReverseGear = 0;
constexpr unsigned int kForwardGear = 1;
constexpr float kReverseRatio = -1.0f;
constexpr float kForwardRatio = 1.0f;

} // namespace

VCar::VCar() { announce(RemoteDebug::kPlainObject, "VCar"); }

VCar::VCar(const Frame& frame, float mass, Matrix inertia)
    : Vehicle(frame, mass, inertia)
{
    announce(RemoteDebug::kPlainObject, "Car");
    for (VWheel*& wheel : m_wheels) {
        wheel = KVR_NEW VWheel(nullptr);
        insertComponent(wheel);
    }
}

VCar::~VCar()
{
    leaveEngines();
    deleteParts();
}

void VCar::deleteParts()
{
    VComponent* const parts[] = {m_middleDifferential, m_frontDifferential, m_rearDifferential, m_frontShaft,
        m_rearShaft, m_driveShaft, m_motor, m_gearbox, m_wheels[0], m_wheels[1], m_wheels[2], m_wheels[3]};
    for (VComponent* part : parts) {
        leaveList(part);
        delete part;
    }
    m_middleDifferential = m_frontDifferential = m_rearDifferential = nullptr;
    m_frontShaft = m_rearShaft = m_driveShaft = nullptr;
    m_motor = nullptr;
    m_gearbox = nullptr;
    for (VWheel*& wheel : m_wheels)
        wheel = nullptr;
}

// --- Parts -----------------------------------------------------------------------------------

bool VCar::holdsPart(const VComponent* part) const
{
    const VComponent* const parts[]
        = {m_gearbox, m_motor, m_middleDifferential, m_rearDifferential, m_frontDifferential, m_driveShaft, m_rearShaft,
            m_frontShaft, m_wheels[0], m_wheels[1], m_wheels[2], m_wheels[3]};
    for (const VComponent* held : parts) {
        if (held == part)
            return true;
    }
    return false;
}

void VCar::leaveList(VComponent* part)
{
    if (part && part->getVehicle() == this)
        takeOutComponent(part);
}

void VCar::releasePart(const VComponent* part)
{
    const auto release = [part](auto*& slot) {
        if (slot == part)
            slot = nullptr;
    };
    release(m_gearbox);
    release(m_motor);
    release(m_middleDifferential);
    release(m_rearDifferential);
    release(m_frontDifferential);
    release(m_driveShaft);
    release(m_rearShaft);
    release(m_frontShaft);
    for (VWheel*& wheel : m_wheels)
        release(wheel);
    for (VDifferential* differential : {m_middleDifferential, m_rearDifferential, m_frontDifferential}) {
        if (!differential || differential->getVehicle() == this)
            continue;
        if (differential->getInAxle() == part)
            differential->setInAxle(nullptr);
        if (differential->getOutAxle1() == part)
            differential->setOutAxle1(nullptr);
        if (differential->getOutAxle2() == part)
            differential->setOutAxle2(nullptr);
    }
    invalidateConnections();
}

bool VCar::mayTake(const VComponent* current, VComponent* part) const
{
    if (!part)
        return true;
    // The slot's own part again changes nothing; a part of another vehicle or of another slot
    // would end up owned twice.
    if (part == current)
        return false;
    if ((part->getVehicle() && part->getVehicle() != this) || holdsPart(part)) {
        KVR_ERROR("Component already member of a Vehicle.");
        return false;
    }
    return true;
}

template <class Part> Part* VCar::replace(Part*& slot, Part* part)
{
    if (!mayTake(slot, part))
        return nullptr;
    Part* previous = slot;
    // A part that the drive type leaves unused is outside the list: only a part in it leaves it.
    leaveList(previous);
    slot = part;
    if (part && part->getVehicle() != this)
        insertComponent(part);
    invalidateConnections();
    return previous;
}

VWheel* VCar::getWheel(unsigned int index) const
{
    if (index >= kWheelCount) {
        KVR_ERROR("Wheel index out of range.");
        return nullptr;
    }
    return m_wheels[index];
}

VWheel* VCar::setWheel(unsigned int index, VWheel* wheel)
{
    if (index >= kWheelCount) {
        KVR_ERROR("Wheel index out of range.");
        return nullptr;
    }
    return replace(m_wheels[index], wheel);
}

VMotor* VCar::setMotor(VMotor* motor) { return replace(m_motor, motor); }

VGearbox* VCar::setGearbox(VGearbox* gearbox) { return replace(m_gearbox, gearbox); }

VDifferential* VCar::setFrontDifferential(VDifferential* differential)
{
    return replace(m_frontDifferential, differential);
}

VDifferential* VCar::setMiddleDifferential(VDifferential* differential)
{
    return replace(m_middleDifferential, differential);
}

VDifferential* VCar::setRearDifferential(VDifferential* differential)
{
    return replace(m_rearDifferential, differential);
}

VAxle* VCar::setDriveShaft(VAxle* shaft) { return replace(m_driveShaft, shaft); }

VAxle* VCar::setFrontShaft(VAxle* shaft) { return replace(m_frontShaft, shaft); }

VAxle* VCar::setRearShaft(VAxle* shaft) { return replace(m_rearShaft, shaft); }

void VCar::setSteeringAngle(float angle)
{
    // Turned on to the front wheels, such an angle would leave their frames and bounds without
    // a number in every step.
    if (!acceptsFinite(std::isfinite(angle), "VCar", "Steering angle"))
        return;
    if (!(angle == m_steeringAngle) && !isActive())
        requestActivation();
    m_steeringAngle = angle;
}

void VCar::setAckermanRatio(float ratio)
{
    // It scales the steering angle of both front wheels in every solve.
    if (!acceptsFinite(std::isfinite(ratio), "VCar", "Ackermann ratio"))
        return;
    m_ackermanRatio = ratio;
}

void VCar::setDrive(unsigned int drive)
{
    if (drive > kFourWheelDrive)
        KVR_ERROR("Invalid parameter.");
    m_drive = drive;
    invalidateConnections();
}

// --- Wheel placement -------------------------------------------------------------------------

bool VCar::setFrontAxis(const Point& center, const Vector& extent, Vector up)
{
    return placeAxis(kRightFront, kLeftFront, center, extent, up);
}

bool VCar::setRearAxis(const Point& center, const Vector& extent, Vector up)
{
    return placeAxis(kRightRear, kLeftRear, center, extent, up);
}

bool VCar::placeAxis(
    unsigned int rightWheel, unsigned int leftWheel, const Point& center, const Vector& extent, const Vector& up)
{
    const float length = extent.getLength();
    if (length == 0.0f)
        return false;
    // The struts' X axis along the axle, Z = X x up the rolling direction, Y = Z x X the part
    // of up perpendicular to the axle.
    const Vector x = extent / length;
    Vector z = x.cross(up);
    const float zLength = z.getLength();
    if (zLength == 0.0f)
        return false;
    z = z / zLength;
    const Vector y = z.cross(x);
    const Matrix rotation(x, y, z);
    if (m_wheels[rightWheel])
        m_wheels[rightWheel]->setLocalAttachmentFrame(Frame(rotation, center + extent));
    if (m_wheels[leftWheel])
        m_wheels[leftWheel]->setLocalAttachmentFrame(Frame(rotation, center - extent));
    return true;
}

// --- Steering and wiring ---------------------------------------------------------------------

void VCar::solve(float dt)
{
    // The wheel on the inside of the turn turns further: the right one for a positive angle.
    const float s = m_steeringAngle;
    const float a = m_ackermanRatio;
    const float rightAngle = s > 0.0f ? (1.0f + a) * s : (1.0f - a) * s;
    const float leftAngle = s > 0.0f ? (1.0f - a) * s : (1.0f + a) * s;
    if (m_wheels[kRightFront])
        m_wheels[kRightFront]->setSteeringAngle(rightAngle);
    if (m_wheels[kLeftFront])
        m_wheels[kLeftFront]->setSteeringAngle(leftAngle);
    Vehicle::solve(dt);
}

template <class Part> Part* VCar::makePart(Part*& slot)
{
    if (!slot)
        slot = KVR_NEW Part;
    if (slot && slot->getVehicle() != this)
        insertComponent(slot);
    return slot;
}

void VCar::wire(VDifferential* differential, VAxle* in, VAxle* out1, VAxle* out2)
{
    if (!differential)
        return;
    differential->setInAxle(in);
    differential->setOutAxle1(out1);
    differential->setOutAxle2(out2);
}

void VCar::updateConnections()
{
    // The parts that depend on the drive type leave the list and come back as it asks.
    VComponent* const byDrive[]
        = {m_frontShaft, m_rearShaft, m_frontDifferential, m_middleDifferential, m_rearDifferential};
    for (VComponent* part : byDrive)
        leaveList(part);

    if (!m_gearbox) {
        m_gearbox = KVR_NEW VGearbox(kDefaultGearCount);
        if (m_gearbox) {
            m_gearbox->setRatio(kReverseGear, kReverseRatio);
            m_gearbox->setRatio(kForwardGear, kForwardRatio);
            insertComponent(m_gearbox);
        }
    }
    if (!m_motor) {
        m_motor = KVR_NEW VMotor;
        insertComponent(m_motor);
    }
    if (!m_driveShaft) {
        m_driveShaft = KVR_NEW VAxle;
        insertComponent(m_driveShaft);
    }
    if (m_gearbox) {
        m_gearbox->setAxle1(m_motor);
        m_gearbox->setAxle2(m_driveShaft);
    }

    switch (m_drive) {
    case kFourWheelDrive:
        makePart(m_frontShaft);
        makePart(m_rearShaft);
        wire(makePart(m_middleDifferential), m_driveShaft, m_frontShaft, m_rearShaft);
        wire(makePart(m_rearDifferential), m_rearShaft, m_wheels[kLeftRear], m_wheels[kRightRear]);
        wire(makePart(m_frontDifferential), m_frontShaft, m_wheels[kLeftFront], m_wheels[kRightFront]);
        break;
    case kFrontWheelDrive:
        wire(makePart(m_frontDifferential), m_driveShaft, m_wheels[kLeftFront], m_wheels[kRightFront]);
        break;
    case kRearWheelDrive:
        wire(makePart(m_rearDifferential), m_driveShaft, m_wheels[kLeftRear], m_wheels[kRightRear]);
        break;
    default:
        // No differential: the drive shaft drives nothing.
        break;
    }
}

// --- Stored form -----------------------------------------------------------------------------

void VCar::serialize(SerializeOutputAdapter* out)
{
    Vehicle::serialize(out);
    out->writeInt32(static_cast<int>(m_drive));
    out->writeReal(m_steeringAngle);
    out->writeReal(m_ackermanRatio);
    for (VWheel* wheel : m_wheels)
        writeReference(out, wheel);
    writeReference(out, m_gearbox);
    writeReference(out, m_motor);
    writeReference(out, m_rearShaft);
    writeReference(out, m_frontShaft);
    writeReference(out, m_driveShaft);
    writeReference(out, m_rearDifferential);
    writeReference(out, m_frontDifferential);
    writeReference(out, m_middleDifferential);
}

template <class Part> void VCar::readPart(SerializeInputAdapter* in, Part*& slot)
{
    VComponent* part = readReference(in);
    if (!part)
        return;
    // A part of the wrong class, or one that another slot already holds, would be used as what
    // it is not, or owned twice.
    if (!part->hasCapability(Part::classId()) || holdsPart(part)) {
        in->fail("a car part of the wrong class");
        if (!part->getVehicle())
            delete part;
        return;
    }
    slot = static_cast<Part*>(part);
}

void VCar::serialize(SerializeInputAdapter* in)
{
    Vehicle::serialize(in);
    m_drive = static_cast<unsigned int>(in->readInt32());
    // Refused as the setters refuse them; the car keeps its own.
    takeFinite(m_steeringAngle, in->readReal(), "VCar", "Steering angle");
    takeFinite(m_ackermanRatio, in->readReal(), "VCar", "Ackermann ratio");
    for (VWheel*& wheel : m_wheels)
        readPart(in, wheel);
    readPart(in, m_gearbox);
    readPart(in, m_motor);
    readPart(in, m_rearShaft);
    readPart(in, m_frontShaft);
    readPart(in, m_driveShaft);
    readPart(in, m_rearDifferential);
    readPart(in, m_frontDifferential);
    readPart(in, m_middleDifferential);
    updateConnections();
}

} // namespace kvr
