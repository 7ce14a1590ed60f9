#include "rigidbody/kvr_kestrionsolver.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_frame.h"
#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "platform/kvr_platform.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_rbconstraint.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbpointconstraint.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace kvr {

namespace {

/// Both record arrays start with room for this many records.
constexpr unsigned int kInitialCapacity = 64;
/// A contact takes its normal record and up to two friction records.
constexpr unsigned int kRecordsPerRowAtMost = 3;
/// Blocks sized for a step get this share (1 / n) of spare records on top.
constexpr unsigned int kHeadroomShare = 16;
/// More records than this would not fit the allocator's 32-bit sizes anyway.
constexpr unsigned long long kMostRecords = 0xFFFFFFFFull / 256;

// The solver word of a body or row: the record index plus one in the low bits, and the flag that
// says the record belongs to the step being solved.
constexpr std::uintptr_t kInStepFlag = 0x80000000u;
constexpr std::uintptr_t kIndexMask = 0x7FFFFFFu;
constexpr unsigned int kNoRecord = 0xFFFFFFFFu;
/// A row record's second moving end when it has only one.
constexpr unsigned int kNoBody = 0xFFFFFFFFu;
/// From this up, the push-out's mark of a body is the index of its motion, below it.
constexpr unsigned int kMotionMark = 0x80000000u;
/// The push-out of a small world does not mark the other bodies of its stops.
constexpr unsigned int kNoStopMark = 0u;

// A row record's `ends` word: body A's record index, and above it what kind of visit the record
// needs in the sweeps.
constexpr unsigned int kEndIndexMask = 0x07FFFFFFu;
/// The record has a second moving end.
constexpr unsigned int kTwoEnds = 0x80000000u;
/// The record is friction, a normal with friction records, or nothing can move it.
constexpr unsigned int kSpecial = 0x40000000u;
/// A friction record's distance back to its contact's normal record, which is 1 or 2.
constexpr unsigned int kNormalDistanceShift = 28;
constexpr unsigned int kNormalDistanceMask = 3u << kNormalDistanceShift;
/// A record with two moving ends within its own bounds whose next record goes on from it: on the
/// same two bodies, or from its body B to another. Only a sweep of all records in order carries
/// such runs; the others pass the bit over. With `kSpecial`, the record is a contact held on its
/// supports, visited apart from the walk through the records (`visitHeld`).
constexpr unsigned int kRunsOn = 1u << 27;
static_assert(kMostRecords <= kEndIndexMask, "a body record index must fit below the kind bits");
/// A pair of runs that the sweeps carry alongside each other is four record indices: the first
/// run's first record and the one after its last, the second run's first and the one after its
/// last. Between the two lie only records with one moving end.
constexpr unsigned int kPairWords = 4;
/// A run of more bodies than this is carried alone.
constexpr unsigned int kMostPairedRunBodies = 32;

/// What plain sweeps may leave of a change between two bodies at the end of a step. A visit
/// moves the body that takes the share p of the contact's K by that share of the change, and
/// the other by the rest, so that sweeps pass a change on to the other body's further contacts
/// no faster than p to the power of the sweeps shrinks: such a contact is held where that is more
/// than this. Two bodies alike in mass (p about one half) are held only at six sweeps or fewer.
constexpr double kLeftAfterSweeps = 0.01;
/// How many kept reports the search for a contact's steps through before it halves the range.
constexpr unsigned int kKeptReportProbes = 4;

/// The angular slack when the step gives none to divide by: a whole turn per step.
constexpr float kUnboundedSlack = 2.0f * 3.1415927f;
/// A contact slower than this across its normal has no sliding direction (m/s). The fast
/// friction leaves the friction carried by so slow a contact as it is, so a body at rest creeps
/// up to this speed before the friction is corrected, and the stop then tips it a little: at
/// 1 mm/s a resting cube was kicked to 0.003 rad/s, at 0.1 mm/s it stays still.
constexpr float kSlidingThreshold = 0.0001f;
/// A friction direction must come out at least this long.
constexpr float kShortestFrictionDirection = 0.9f;
/// Contacts of one pair of bodies whose normals agree at least this closely (cosine) make one
/// patch for the fast friction.
constexpr float kPatchNormalAgreement = 0.99f;
/// A patch has at least this many points: a face lying on a face. Two points, such as those of a
/// lying capsule or of a box on its edge, let the bodies roll about the line through them, and
/// are stopped one by one.
constexpr unsigned int kPatchPoints = 3;
/// The rotation clamp is skipped while the spin has changed by less than this share of the slack
/// (squared); the share leaves room for a frame that is not quite orthonormal.
constexpr float kUnboundChangeShare = 0.99f;

// Record kinds, as bits: what a row acts on and what it is for.
constexpr unsigned int kLinear = 1;
constexpr unsigned int kAngular = 2;
constexpr unsigned int kAtPoint = 4;
constexpr unsigned int kContact = 8;
constexpr unsigned int kFriction = 16;
constexpr unsigned int kAngularLinear = 32;
constexpr unsigned int kContactNormal = kAtPoint | kContact;
constexpr unsigned int kContactFriction = kAtPoint | kFriction;
/// A contact normal record of the previous step whose contact has heard its fast friction: no
/// kind of record, so that the set-up, making the record again, knows it need not keep it.
constexpr unsigned int kReportedContactNormal = 0x100 | kContactNormal;

void* flaggedWord(unsigned int index) { return reinterpret_cast<void*>((std::uintptr_t(index) + 1) | kInStepFlag); }
std::uintptr_t wordOf(const void* data) { return reinterpret_cast<std::uintptr_t>(data); }
void* unflaggedWord(const void* data) { return reinterpret_cast<void*>(wordOf(data) & kIndexMask); }

float clampComponent(float value, float lower, float upper) { return kvr::min(kvr::max(value, lower), upper); }

/// Whether every component of `v` is +0, bit for bit.
bool isPositiveZero(const Vector& v)
{
    const float components[] = {v.getX(), v.getY(), v.getZ()};
    std::uint32_t bits[3];
    std::memcpy(bits, components, sizeof bits);
    return (bits[0] | bits[1] | bits[2]) == 0;
}

/// A vector in three floats, for records that keep one rarely read. A `Vector` takes a fourth
/// word that no arithmetic reads, which in a large world's records adds up to megabytes.
struct PackedVector {
    PackedVector() = default;
    PackedVector(const Vector& v)
        : x(v.getX())
        , y(v.getY())
        , z(v.getZ())
    {
    }
    operator Vector() const { return Vector(x, y, z); }
    Vector cross(const Vector& b) const { return Vector(*this).cross(b); }
    float dot(const Vector& b) const { return Vector(*this).dot(b); }
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

/// How many items ahead the passes over bodies and rows ask for the objects they will read: a
/// large world's bodies and rows lie apart in memory and do not fit the caches.
constexpr unsigned int kFetchAhead = 8;
/// Bodies and rows that a step may hold before it fetches them ahead: a smaller world stays in
/// the caches from step to step, and asking would only cost instructions.
constexpr unsigned int kFetchedWorld = 8192;
/// Asks for the line or two that hold a body's velocities, all that the fast friction reads of a
/// body: the rest of it would only take room from the requests for other bodies.
void fetchVelocities(const RigidBody* body)
{
    if (!body)
        return;
    platform::fetchLine(&body->getVelocity());
    platform::fetchLine(reinterpret_cast<const char*>(&body->getAngularVelocity()) + sizeof(Vector) - 1);
}

/// What is fetched of each row: the size of a contact, the commonest kind. Rows and bodies lie in
/// slots that start anywhere within a line, so `platform::fetchSoon` also asks for the line an
/// object ends in: the set-up read a row's last line, its surface velocity, from memory in three
/// rows of four. A null object (a body gone from a record) is asked for harmlessly.
constexpr unsigned int kRowBytes = sizeof(RBContactConstraint);
using platform::fetchSoon;

/// How many rows ahead the write-back asks for the lines it writes: it does so little with each
/// row that eight rows ahead the line is still on its way when it is needed.
constexpr unsigned int kWriteBackAhead = 32;
/// Where a row keeps what the write-back reads and writes of it: from its impulse to the end of
/// its solver word, as the row class lays them out (they move with its fields; a wrong place costs
/// only the time saved). Only the lines of those bytes are asked for, so that the requests of a
/// pass that streams through every row take no room from those of the lines it really needs.
constexpr unsigned int kRowWrittenFrom = 76;
constexpr unsigned int kRowWrittenTo = 104;

/// A vector as the sweeps hold it: x, y, z and a fourth lane, all four in one SIMD register, so
/// that a dot product or a velocity update is a few instructions rather than a dozen. Converts to
/// and from `Vector` at the edges of the sweeps. Every operation works lane by lane or sums the
/// first three lanes, so the fourth never reaches x, y or z: a vector made from a `Vector` has it
/// at zero, and a record may keep a value of its own there (`withFourth`), which products then
/// carry along in the fourth lanes of what they make.
class Lanes {
public:
    Lanes() = default;
    Lanes(const Vector& v)
        : m_lanes {v.getX(), v.getY(), v.getZ(), 0.0f}
    {
    }
    Lanes(const PackedVector& v)
        : m_lanes {v.x, v.y, v.z, 0.0f}
    {
    }
    /// A vector or point that lies in memory, read as its four words at once with the fourth
    /// cleared (a `Direction` keeps its length there): one load and a mask rather than three loads
    /// and two shuffles. Only for one stored a while before, and whole: a wide load of words just
    /// stored one by one waits for them, so a vector worked out just before is taken by the
    /// constructor.
    static Lanes stored(const Tuple& v)
    {
        static_assert(sizeof(Tuple) == sizeof(Packed), "a tuple is its three components and one word");
        Packed words;
        std::memcpy(&words, &v, sizeof words);
        return Lanes(Packed(Mask(words) & Mask {-1, -1, -1, 0}));
    }
    /// A packed vector has no fourth word to read with the other three.
    static Lanes stored(const PackedVector& v) = delete;
    /// The three floats at `words` and the word after them, read as one with the fourth cleared:
    /// for a packed vector of a record, which the record's next field follows.
    static Lanes followed(const void* words)
    {
        Packed lanes;
        std::memcpy(&lanes, words, sizeof lanes);
        return Lanes(Packed(Mask(lanes) & Mask {-1, -1, -1, 0}));
    }
    operator Vector() const { return Vector(m_lanes[0], m_lanes[1], m_lanes[2]); }

    /// The fourth lane, which a record may use for a word of its own (see `withFourth`).
    float fourth() const { return m_lanes[3]; }
    /// Writes `word` into the fourth lane alone, as one word of memory.
    void setFourth(float word) { std::memcpy(reinterpret_cast<char*>(&m_lanes) + 3 * sizeof word, &word, sizeof word); }
    /// The same three lanes with `word` in the fourth: one more of a record's values, in the room
    /// that a vector leaves.
    Lanes withFourth(float word) const
    {
        Lanes result = *this;
        result.m_lanes[3] = word;
        return result;
    }
    /// An index in the fourth lane, by its bits: a number below 2^27 is read as a finite float far
    /// below 1.
    Lanes withFourthIndex(unsigned int index) const
    {
        float word;
        std::memcpy(&word, &index, sizeof word);
        return withFourth(word);
    }
    unsigned int fourthIndex() const
    {
        unsigned int index;
        const float word = m_lanes[3];
        std::memcpy(&index, &word, sizeof index);
        return index;
    }

    Lanes operator*(float s) const { return Lanes(m_lanes * s); }
    Lanes operator-(const Lanes& b) const { return Lanes(m_lanes - b.m_lanes); }
    /// The three lanes' signs turned, as `Vector`'s negation does (zeros become negative zeros); the
    /// fourth stays zero.
    Lanes operator-() const
    {
        const int sign = static_cast<int>(0x80000000u);
        return Lanes(Packed(Mask(m_lanes) ^ Mask {sign, sign, sign, 0}));
    }
    Lanes& operator+=(const Lanes& b)
    {
        m_lanes += b.m_lanes;
        return *this;
    }
    Lanes& operator-=(const Lanes& b)
    {
        m_lanes -= b.m_lanes;
        return *this;
    }
    /// The lane-wise product, for sums of dot products that add up their lanes once.
    Lanes operator*(const Lanes& b) const { return Lanes(m_lanes * b.m_lanes); }
    Lanes operator+(const Lanes& b) const { return Lanes(m_lanes + b.m_lanes); }
    float sum() const { return m_lanes[0] + m_lanes[1] + m_lanes[2]; }
    float dot(const Lanes& b) const { return (*this * b).sum(); }
    float getLengthSquared() const { return dot(*this); }
    /// The cross product this x b, each lane the same two products and difference as `Vector::cross`.
    Lanes cross(const Lanes& b) const
    {
        return Lanes(turned<1, 2, 0>(m_lanes) * turned<2, 0, 1>(b.m_lanes)
            - turned<2, 0, 1>(m_lanes) * turned<1, 2, 0>(b.m_lanes));
    }

private:
    typedef float Packed __attribute__((vector_size(16)));
    typedef int Mask __attribute__((vector_size(16)));
    explicit Lanes(Packed lanes)
        : m_lanes(lanes)
    {
    }
    /// The lanes I, J, K of `lanes`, and its fourth.
    template <int I, int J, int K> static Packed turned(Packed lanes)
    {
        return __builtin_shufflevector(lanes, lanes, I, J, K, 3);
    }
    Packed m_lanes = {0.0f, 0.0f, 0.0f, 0.0f};
};

/// I v, as `InertiaTensor::transform` works it out, four lanes wide.
inline Lanes transformed(const InertiaTensor& tensor, const Lanes& v)
{
    switch (tensor.getType()) {
    case InertiaTensor::ZERO:
        return Lanes();
    case InertiaTensor::UNIFORM:
        return v * tensor.getMatrix().get(0, 0);
    default:
        return Lanes(tensor.transform(Vector(v)));
    }
}

/// `impulse` shortened, if need be, to the length `bound`.
Lanes withinCone(const Lanes& impulse, float bound)
{
    if (!(bound > 0.0f))
        return Lanes();
    const float squared = impulse.getLengthSquared();
    return squared > bound * bound ? impulse * (bound / std::sqrt(squared)) : impulse;
}

/// Whether a spin has changed so little since the bounds were made from `bounded` that none of
/// them can bind: they lie at least the slack beyond it on every axis, so while the spin has
/// changed by less than the slack in all, the two transforms of the clamp are saved.
inline bool withinSlack(const Lanes& angular, const Lanes& bounded, float slackSquared)
{
    return (angular - bounded).getLengthSquared() <= slackSquared;
}

/// `from` moved by `step`. The step's arithmetic rounds toward zero, so a move shorter than the
/// spacing of floats at `from` would go either nowhere or a whole float toward zero, by the sign
/// of the move: a body at rest, whose velocity wavers about zero, crept toward the origin by half
/// a float a step, 2 cm in 10 s a kilometre out. Such a move goes to the nearer float instead.
/// A longer move is rounded as the step rounds it, wrong by less than a float in all it moves.
float movedToNearest(float from, float step)
{
    // The spacing lies between 2^-24 and 2^-23 times |from|, so most moves are told apart from
    // short ones by a product; at 0, and beyond the finite floats, the sum is right as it is.
    const float magnitude = std::fabs(from);
    if (!(std::fabs(step) < magnitude * kFloatEpsilon) || !(magnitude <= kFloatMax))
        return from + step;
    // The next float in the step's direction: one more in the bits for a move away from zero,
    // one less toward it.
    std::uint32_t bits;
    std::memcpy(&bits, &from, sizeof bits);
    bits = (from > 0.0f) == (step > 0.0f) ? bits + 1u : bits - 1u;
    float next;
    std::memcpy(&next, &bits, sizeof next);
    const float spacing = std::fabs(next - from);
    if (!(std::fabs(step) < spacing))
        return from + step;
    return 2.0f * std::fabs(step) > spacing ? next : from;
}

// The C library of 64-bit Linux takes every sine and cosine rounding to nearest, whatever mode
// its caller is in; elsewhere that is not known.
#if defined(__GLIBC__) && defined(__x86_64__)
#define KVR_TURNS_IN_BATCHES 1
#else
#define KVR_TURNS_IN_BATCHES 0
#endif

#if KVR_TURNS_IN_BATCHES

/// Frames turned by rotation vectors as `Frame::rotate` turns them, a batch at a time. The step
/// rounds toward zero, and the C library's sine and cosine set rounding to nearest and back at
/// every call: two writes of the control register, each of which waits for everything before it.
/// A batch takes the sines and cosines of all its turns under one such switch. Those functions
/// give the same results in either mode, and everything else, the conversions of their results
/// to float among it, is worked out in the step's own mode, so every frame keeps the bits that
/// `Frame::rotate` gives it. Where the C library is not known to work so, each frame is turned
/// as it comes.
class FrameTurns {
public:
    FrameTurns() = default;
    FrameTurns(const FrameTurns&) = delete;
    FrameTurns& operator=(const FrameTurns&) = delete;
    ~FrameTurns() { turnAll(); }

    void add(Frame& frame, const Vector& turn)
    {
        m_frames[m_count] = &frame;
        m_turns[m_count] = turn;
        if (++m_count == kBatch)
            turnAll();
    }

    /// Turns the frames added so far.
    void turnAll()
    {
        if (m_count == 0)
            return;
        // `Matrix::rotate` and `Matrix::createRotation`, step by step, with the sine and cosine
        // of every half angle taken together in between.
        for (unsigned int i = 0; i < m_count; ++i) {
            const Vector& turn = m_turns[i];
            m_angles[i] = turn.getLengthSquared() == 0.0f ? kNoTurn : turn.getLength();
            m_halfAngles[i] = 0.5f * m_angles[i];
        }
        // The step's mode lies in the SSE control register alone, which the C library switches.
        const unsigned int mode = _mm_getcsr();
        _mm_setcsr(mode & ~kRoundingBits);
        // What is stored before the switch is read after it, and what is worked out after the
        // switch back is not moved before it.
        asm volatile("" ::: "memory");
        for (unsigned int i = 0; i < m_count; ++i) {
            if (m_angles[i] != kNoTurn && m_angles[i] != 0.0f) {
                m_sines[i] = std::sin(static_cast<double>(m_halfAngles[i]));
                m_cosines[i] = std::cos(static_cast<double>(m_halfAngles[i]));
            }
        }
        asm volatile("" ::: "memory");
        _mm_setcsr(mode);
        asm volatile("" ::: "memory");
        for (unsigned int i = 0; i < m_count; ++i) {
            const float angle = m_angles[i];
            if (angle == kNoTurn)
                continue;
            Frame& frame = *m_frames[i];
            if (angle == 0.0f) {
                frame.setBase(frame.getBase() * Matrix());
                continue;
            }
            const Vector axisPart = m_turns[i].scale(1.0f / angle).scale(static_cast<float>(m_sines[i]));
            frame.setBase(frame.getBase()
                * Matrix::createRotation(
                    static_cast<float>(m_cosines[i]), axisPart.getX(), axisPart.getY(), axisPart.getZ()));
        }
        m_count = 0;
    }

private:
    static constexpr unsigned int kBatch = 128;
    /// The rounding field of the SSE control register; zero is rounding to nearest.
    static constexpr unsigned int kRoundingBits = 0x6000u;
    /// The angle of a zero turn, which leaves the base as it is.
    static constexpr float kNoTurn = -1.0f;
    Frame* m_frames[kBatch];
    Vector m_turns[kBatch];
    float m_angles[kBatch];
    float m_halfAngles[kBatch];
    double m_sines[kBatch];
    double m_cosines[kBatch];
    unsigned int m_count = 0;
};
#else
/// Each frame turned as it comes.
class FrameTurns {
public:
    void add(Frame& frame, const Vector& turn) { frame.rotate(turn); }
    void turnAll() { }
};
#endif

Point movedToNearest(const Point& from, const Vector& step)
{
    return Point(movedToNearest(from.getX(), step.getX()), movedToNearest(from.getY(), step.getY()),
        movedToNearest(from.getZ(), step.getZ()));
}

/// What the fast friction pass has done with a body record of the previous step.
enum FastFrictionMark : int {
    kUnread = 0,
    /// Its velocities are the body's current ones.
    kRead = 1,
    /// A contact changed them: they go back to the body.
    kPushed = 2,
};

enum BodyState : int {
    /// Not dynamic: the sweeps read its velocities and never change them.
    kFixed = 0,
    kActive = 1,
    /// Asleep: its velocities count as zero and are never written back.
    kInactive = 2,
};

/// Gives body 2 of a contact `impulse` at its arm and body 1 the opposite at its own; a fixed body
/// is not moved. For the solver's body records and their velocities.
template <class Body, class Velocity>
inline void pushApart(const Body& one, Velocity& velocity1, const Lanes& arm1, const Body& two, Velocity& velocity2,
    const Lanes& arm2, const Lanes& impulse)
{
    if (one.state != kFixed) {
        velocity1.linear -= impulse * one.inverseMass();
        velocity1.angular -= transformed(one.inverseWorldInertia, arm1.cross(impulse));
    }
    if (two.state != kFixed) {
        velocity2.linear += impulse * two.inverseMass();
        velocity2.angular += transformed(two.inverseWorldInertia, arm2.cross(impulse));
    }
}

/// The change of the sliding speed at a contact per unit impulse along `tangent`, the impulse
/// given to body 2 at its arm and the opposite to body 1 at its own; a fixed body adds nothing.
/// For the solver's body records.
template <class Body>
inline float slidingResponse(
    const Body& one, const Lanes& arm1, const Body& two, const Lanes& arm2, const Lanes& tangent)
{
    float response = 0.0f;
    if (one.state != kFixed)
        response
            += tangent.dot(transformed(one.inverseWorldInertia, arm1.cross(tangent)).cross(arm1)) + one.inverseMass();
    if (two.state != kFixed)
        response
            += tangent.dot(transformed(two.inverseWorldInertia, arm2.cross(tangent)).cross(arm2)) + two.inverseMass();
    return response;
}

/// What a patch of contacts is given: a force at its centre, across its normal, and a twist about
/// the normal, kept as the force at the patch's reach that makes it, so that one cone bounds both.
struct PatchImpulse {
    Lanes force;
    float twist = 0.0f;

    PatchImpulse operator+(const PatchImpulse& b) const { return {force + b.force, twist + b.twist}; }
    PatchImpulse operator*(float s) const { return {force * s, twist * s}; }
    /// Shortened, if need be, to the length `bound`, force and twist alike.
    PatchImpulse withinCone(float bound) const
    {
        if (!(bound > 0.0f))
            return PatchImpulse();
        const float squared = force.getLengthSquared() + twist * twist;
        return squared > bound * bound ? *this * (bound / std::sqrt(squared)) : *this;
    }
};

/// A unit vector across `normal`, itself of unit length.
inline Lanes perpendicularTo(const Lanes& normal)
{
    const Vector n = normal;
    const Vector across
        = std::fabs(n.getX()) > 0.57735f ? Vector(n.getY(), -n.getX(), 0.0f) : Vector(0.0f, n.getZ(), -n.getY());
    return Lanes(across * (1.0f / across.getLength()));
}

/// The impulse of a patch of contacts that stops the sliding at its centre and the spin about its
/// normal together, given to body 2 and the opposite to body 1; `reach` is 0 for a patch that holds
/// no twist. For the solver's body records.
template <class Body>
PatchImpulse stopSlideAndTwist(const Body& one, const Lanes& centre1, const Body& two, const Lanes& centre2,
    const Lanes& normal, const Lanes& sliding, float spin, float reach)
{
    // The patch's impulse has three parts: a force at the centre along two tangents and a twist
    // about the normal. Through the centre's arms a force turns the bodies about the normal and a
    // twist moves the centre, so the three are found together, from the 3 x 3 block of how the
    // centre's sliding and the spin change per unit of each, rather than each as if the others
    // held still: stopped one at a time, the slide and the twist of a cube resting off the middle
    // of the one below overshoot each other. Each body adds its inverse mass along the tangents
    // and, through the angular parts g (the arm across each tangent, and the normal), g_i . I g_j.
    const Lanes tangent1 = perpendicularTo(normal);
    const Lanes tangent2 = normal.cross(tangent1);
    float k11 = 0.0f, k12 = 0.0f, k13 = 0.0f, k22 = 0.0f, k23 = 0.0f, k33 = 0.0f;
    const auto add = [&](const Body& body, const Lanes& centre) {
        if (body.state == kFixed)
            return;
        const float shares = static_cast<float>(kvr::max(body.fastFrictionShares, std::uint16_t(1)));
        const Lanes g1 = centre.cross(tangent1);
        const Lanes g2 = centre.cross(tangent2);
        const Lanes ig1 = transformed(body.inverseWorldInertia, g1);
        const Lanes ig2 = transformed(body.inverseWorldInertia, g2);
        const Lanes in = transformed(body.inverseWorldInertia, normal);
        k11 += shares * (body.inverseMass() + g1.dot(ig1));
        k12 += shares * g1.dot(ig2);
        k22 += shares * (body.inverseMass() + g2.dot(ig2));
        k13 += shares * g1.dot(in);
        k23 += shares * g2.dot(in);
        k33 += shares * normal.dot(in);
    };
    add(one, centre1);
    add(two, centre2);
    // A patch whose points coincide holds no twist: its block is the two tangents alone.
    float twistSpeed = spin * reach;
    if (!(reach > 0.0f) || !(k33 > 0.0f)) {
        k13 = k23 = 0.0f;
        k33 = 1.0f;
        twistSpeed = 0.0f;
    } else {
        // The twist as a force at the reach, so that all three parts are of one kind and the
        // cone bounds them alike.
        k13 *= reach;
        k23 *= reach;
        k33 *= reach * reach;
    }
    const float r1 = tangent1.dot(sliding);
    const float r2 = tangent2.dot(sliding);
    // The block is symmetric and, for bodies that can move, positive definite: its inverse from
    // the cofactors.
    const float c11 = k22 * k33 - k23 * k23;
    const float c12 = k13 * k23 - k12 * k33;
    const float c13 = k12 * k23 - k13 * k22;
    const float c22 = k11 * k33 - k13 * k13;
    const float c23 = k12 * k13 - k11 * k23;
    const float c33 = k11 * k22 - k12 * k12;
    const float determinant = k11 * c11 + k12 * c12 + k13 * c13;
    if (!(determinant > 0.0f))
        return PatchImpulse();
    const float inverse = 1.0f / determinant;
    const float x1 = (c11 * r1 + c12 * r2 + c13 * twistSpeed) * inverse;
    const float x2 = (c12 * r1 + c22 * r2 + c23 * twistSpeed) * inverse;
    const float x3 = (c13 * r1 + c23 * r2 + c33 * twistSpeed) * inverse;
    return PatchImpulse {tangent1 * x1 + tangent2 * x2, x3};
}

/// The first of `kept[low, high)`, kept in the order of their record indices, whose index is not
/// below `index`; `high` when there is none.
template <class Kept>
unsigned int firstNotBelow(const Kept* kept, unsigned int low, unsigned int high, unsigned int index)
{
    while (low < high) {
        const unsigned int middle = low + (high - low) / 2;
        if (kept[middle].index < index)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

} // namespace

/// The velocities of a body as the solver moves them, apart from the rest of its record: they
/// are all that the sweeps read and write of bodies, so they lie packed together in an array of
/// their own.
struct KestrionSolver::SolverVelocity {
    Lanes linear;
    Lanes angular;
};

/// What the step between two sweeps reads of an active body, in a short record of its own so that
/// a large world's pass through them streams few bytes. One for each active body, in the order
/// of the body records.
struct KestrionSolver::SolverMotion {
    /// The share of the accelerations that each sweep adds to the velocities: acceleration x dt /
    /// the number of sweeps, worked out once.
    Lanes linearIncrement;
    Lanes angularIncrement;
    /// The body record's `boundedAngularVelocity`, with the index of that record in its fourth lane,
    /// which the slack's test does not add up: 48 bytes a motion rather than 64.
    Lanes boundedAngularVelocity;
    unsigned int body() const { return boundedAngularVelocity.fourthIndex(); }

    // Once the sweeps are done no motion is read again in the step, and the push-out of shallow
    // overlaps keeps in the body's motion its velocities, in the increments' place, and its last
    // push, in the fourth lane of the third.
    void startPushOut()
    {
        linearIncrement = Lanes();
        angularIncrement = Lanes();
    }
    Lanes& pushLinear() { return linearIncrement; }
    Lanes& pushAngular() { return angularIncrement; }
    void setLastPush(unsigned int push) { boundedAngularVelocity = boundedAngularVelocity.withFourthIndex(push); }
    unsigned int lastPush() const { return boundedAngularVelocity.fourthIndex(); }
};

/// A body as the solver moves it; its velocities are the `SolverVelocity` of the same index.
struct KestrionSolver::SolverBody {
    /// The angular velocity that the bounds of the angular velocity were made from, world space.
    /// The bounds themselves are made again from it where they are needed (`angularBounds`), the
    /// same products in the same order, rather than kept. Its fourth lane holds the inverse mass,
    /// which no test of the spin adds up: the record takes 144 bytes.
    Lanes boundedAngularVelocity;
    /// A `BodyState`.
    std::uint8_t state = kFixed;
    /// How far the fast friction pass has got with the body (a `FastFrictionMark`).
    std::uint8_t fastFriction = kUnread;
    /// With how many bodies this one had contacts that carried a load: the fast friction's patches
    /// share its mass and inertia among them as each finds its stop.
    std::uint16_t fastFrictionShares = 0;
    /// The body's velocities as the step found them, which the contacts' set-up reads while the
    /// rows set up before them have already pushed the solver's. Three floats each, read four lanes
    /// wide with the next field's word cleared (`Lanes::followed`).
    PackedVector startVelocity;
    PackedVector startAngularVelocity;
    Frame frame;
    InertiaTensor inverseWorldInertia;
    /// Null once the body has left the engine.
    RigidBody* body = nullptr;

    float inverseMass() const { return boundedAngularVelocity.fourth(); }
    void setInverseMass(float inverseMass) { boundedAngularVelocity.setFourth(inverseMass); }
    /// Keeps `angular` as the spin the bounds are made from.
    void setBoundedAngularVelocity(const Lanes& angular) { boundedAngularVelocity = angular.withFourth(inverseMass()); }

    /// One of the packed vectors above, four lanes wide in one load: each has another field after it.
    Lanes lanes(const PackedVector& field) const
    {
        const char* const record = reinterpret_cast<const char*>(this);
        return Lanes::followed(record + (reinterpret_cast<const char*>(&field) - record));
    }
};

/// What a sweep reads of a row record: the row's moving ends, each read and pushed with a plus
/// sign (body 1's end is stored negated). With A's and B's velocities V, W,
///   u = fixedVelocity + linearA . VA + angularA . WA + linearB . VB + angularB . WB,
/// and an impulse change d adds d times the responses to the velocities: the linear one is the
/// linear term times the body's inverse mass, the angular one its inverse inertia times the angular
/// term.
///
/// Only an active dynamic body's end moves. A fixed body's velocities never change, so its part
/// of u is a constant; a sleeping body's velocities count as zero and nothing ever reads what the
/// row would give it. Neither needs reading or pushing in the sweeps, so a row against the
/// ground or a sleeper has one moving end, and costs half. A row with none keeps end A on body 1
/// with zero terms. End B's terms lie apart in a `SecondEnd`, so that a row with one moving end
/// carries no room for a second.
///
/// The sweeps only read these records; what they write, the impulses, lies in an array of its
/// own, so that the records stay clean in the caches and are never written back to memory.
///
/// A record is one cache line. End A's linear response is not kept in it: a record with one moving
/// end, as a contact with the ground has, makes it at each push from the linear term and end A's
/// inverse mass, the product that the set-up made, so its bits are the same; one with two keeps it
/// in its `SecondEnd`. The
/// inverse mass, 1 / K and `fixedVelocity` ride in the fourth lanes of the three vectors: every
/// sum that the sweeps take of them adds up the first three lanes only, and a lane is never mixed
/// with another, so what the fourth lanes of the products and of the velocities come to reaches
/// no result.
struct KestrionSolver::SolverConstraint {
    Lanes linearA;
    Lanes angularA;
    Lanes angularResponseA;
    /// The value the row drives u to.
    float b = 0.0f;
    union {
        /// The bounds of the impulse, on every record but friction.
        struct {
            float maximum;
            float minimum;
        } bounds;
        /// A friction record is bounded afresh at every visit by its normal's impulse times one of
        /// these, so it needs no bounds of its own.
        struct {
            float staticFriction;
            float dynamicFriction;
        } friction;
    };
    /// Body A's record index in the low bits, and above them what kind of visit the record needs
    /// (`kTwoEnds`, `kSpecial`, the friction record's distance from its normal record), so that
    /// the commonest kind, one moving end and nothing special, is told by one comparison. End B's
    /// `SecondEnd`, while the record has `kTwoEnds`, is the next after those of the records before
    /// it.
    unsigned int ends = 0;

    /// What the fixed ends (and a sleeping one's zero) add to u.
    float fixedVelocity() const { return angularResponseA.fourth(); }
    /// 1 / K, K being the change of u per unit impulse; 0 marks a row that nothing can move.
    float inverseK() const { return angularA.fourth(); }
    /// The change of end A's linear velocity per unit impulse; a record with two ends keeps it in
    /// its `SecondEnd`, with the same bits.
    Lanes linearResponseA() const { return linearA * linearA.fourth(); }
};

/// End B of a row record with two moving ends, in order of the records, and end A's linear
/// response, which a record with two ends keeps here rather than making it at every push: a
/// joint's rows, pushed at nearly every visit, cost no more than they did. The body record's index
/// rides in the fourth lane of `angular`, by its bits.
struct KestrionSolver::SecondEnd {
    Lanes linear;
    Lanes angular;
    Lanes linearResponse;
    Lanes angularResponse;
    Lanes linearResponseA;
    unsigned int body() const { return angular.fourthIndex(); }
};

/// A contact between two moving bodies that the sweeps solve with one of its bodies held where it
/// is by the loaded contacts under it. A light body pressed between a heavy one and the ground
/// moves at each visit of either contact by almost the whole change, the heavy one by a share as
/// small as their masses' ratio, so that plain sweeps take a hundred visits to pass a change of
/// the heavy body's load on to the ground: at twenty sweeps a cube of 100 kg on one of 1 kg sank,
/// was thrown up, and fell. Held, a change of the contact passes on to the supports, each by its
/// share, so that the held body's velocity along every support stays as it was; a support's other
/// body is held on its own supports in turn, down to the ground or a body with none. A visit moves
/// the contact's impulse and its supports' together, by the change that best meets all their goals
/// at once: the visit answers the load as a rigid support would.
struct KestrionSolver::HeldEnd {
    /// The contact's record and its second end.
    unsigned int record = 0;
    unsigned int second = 0;
    /// 1 / K of the contact and its supports moved together.
    float inverseK = 0.0f;
    unsigned int firstSupport = 0;
    unsigned int supportCount = 0;
    unsigned int firstPush = 0;
    unsigned int pushCount = 0;
    /// The contact has friction records, and its normal is held without the tolerance as they are.
    bool exact = false;
};

/// A loaded contact under a held body: its record, its second end (`kNoRecord` without one) and
/// its share of each change of the held contact.
struct KestrionSolver::Support {
    unsigned int record = 0;
    unsigned int second = kNoRecord;
    float share = 0.0f;
};

/// The change of a body's velocities for each unit change of a held contact, its supports moving
/// with it.
struct KestrionSolver::HeldPush {
    Lanes linear;
    Lanes angular;
    unsigned int body = 0;
};

/// A run of the push-out's pushes with the same ends, found once for all the sweeps of its block,
/// and whether it is swept side by side with the run after it or the run before.
struct KestrionSolver::ShallowRun {
    ShallowPush* begin;
    ShallowPush* end;
    SolverMotion* a;
    SolverMotion* b;
    bool withNext;
    bool withPrevious;
};

/// An overlapping contact in the push-out of a step: its record, its second end (`kNoRecord`
/// without one), the speed at which its bodies are moved apart in this step without keeping it
/// (none for a contact that only stops the push), and the impulse of that push so far.
struct KestrionSolver::ShallowPush {
    unsigned int record = 0;
    unsigned int second = kNoRecord;
    float goal = 0.0f;
    float impulse = 0.0f;
};

/// A loaded contact of a body, while the supports are looked for: its record, the index of its
/// second end (`kNoRecord` without one), and whether the body is its end A.
struct KestrionSolver::SupportEntry {
    unsigned int record = 0;
    unsigned int second = kNoRecord;
    /// The body, while the entries are gathered.
    unsigned int body = 0;
    bool bodyIsA = false;
};

/// What only the set-up, the write-back and the fast friction read of a row record: 76 bytes. The
/// row's address is kept as bytes, so that the record needs no room for a pointer's alignment, and
/// a contact's surface velocity, which few contacts have, lies apart (`SurfaceVelocity`).
struct KestrionSolver::ConstraintSource {
    /// The records of the row's body 1 and body 2.
    unsigned int body1 = 0;
    unsigned int body2 = 0;
    /// The record's kind; kinds fit in 16 bits.
    std::uint16_t type = 0;
    /// Fast friction: the row was in the step before, so the sliding that the pass finds grew under
    /// the friction it carried, rather than before the contact began.
    bool carries = false;
    /// A contact normal whose surface velocity is not zero, bit for bit: it has an entry among
    /// the step's surface velocities. Zero otherwise, as for every other record.
    bool moves = false;
    PackedVector axis;
    /// The row's point less each body's origin.
    PackedVector arm1;
    PackedVector arm2;
    /// Fast friction: the friction that the contact carries from the pass before its step, and
    /// after the next pass the friction it carries on. Three floats, since every record has one.
    PackedVector friction;
    /// Contacts and their friction records.
    float staticFriction = 0.0f;
    float dynamicFriction = 0.0f;
    unsigned char rowBytes[sizeof(RBConstraint*)] = {};

    RBConstraint* row() const
    {
        RBConstraint* row;
        std::memcpy(&row, rowBytes, sizeof row);
        return row;
    }
    void setRow(RBConstraint* row) { std::memcpy(rowBytes, &row, sizeof row); }

    /// One of the packed vectors above, four lanes wide in one load rather than three: every one
    /// of them has another field of the record after it.
    Lanes lanes(const PackedVector& field) const
    {
        static_assert(offsetof(ConstraintSource, friction) + sizeof(Lanes) <= sizeof(ConstraintSource),
            "the last packed vector has a field after it");
        const char* const record = reinterpret_cast<const char*>(this);
        return Lanes::followed(record + (reinterpret_cast<const char*>(&field) - record));
    }
};

/// The surface velocity of a contact normal's record, for the few contacts that have one.
struct KestrionSolver::SurfaceVelocity {
    unsigned int index = 0;
    PackedVector velocity;
};

/// What a contact's fast friction report reads of its record of the previous step, kept when the
/// set-up makes that record again before the contact has been reported to.
struct KestrionSolver::KeptReport {
    unsigned int index = 0;
    RBConstraint* row = nullptr;
    PackedVector friction;
};

/// The records `[first, end)`: contact normals of one pair of bodies, one after the other, with
/// the friction records that follow them, and the body records of the pair, which the count of
/// the fast friction's shares reads here rather than from the first record's source.
struct KestrionSolver::PairContacts {
    unsigned int first = 0;
    unsigned int end = 0;
    unsigned int body1 = 0;
    unsigned int body2 = 0;
};

/// A fast friction impulse in three floats, one for each row record of a step.
struct KestrionSolver::PackedImpulse : PackedVector {
    PackedImpulse() = default;
    PackedImpulse(const PackedVector& v)
        : PackedVector(v)
    {
    }
    PackedImpulse(const Vector& v)
        : PackedVector(v)
    {
    }
};

// --- Construction ----------------------------------------------------------------------------

KestrionSolver::KestrionSolver()
    : m_shallowRuns(0u)
{
    m_pairContacts.reserve(kInitialCapacity);
    growBodies(kInitialCapacity);
    growConstraints(kInitialCapacity);
    createDBGInformation();
}

KestrionSolver::KestrionSolver(FrictionModel model, unsigned int iterations, float tolerance)
    : m_frictionModel(model)
    , m_tolerance(tolerance)
    , m_maximumIterations(iterations)
    , m_shallowRuns(0u)
{
    m_pairContacts.reserve(kInitialCapacity);
    growBodies(kInitialCapacity);
    growConstraints(kInitialCapacity);
    createDBGInformation();
}

KestrionSolver::KestrionSolver(const KestrionSolver& other)
    : RBSolver(other)
    , m_frictionModel(other.m_frictionModel)
    , m_tolerance(other.m_tolerance)
    , m_maximumIterations(other.m_maximumIterations)
    , m_errorReduction(other.m_errorReduction)
    , m_rotationEpsilon(other.m_rotationEpsilon)
    , m_shallowRuns(0u)
{
    m_pairContacts.reserve(kInitialCapacity);
    growBodies(kInitialCapacity);
    growConstraints(kInitialCapacity);
    createDBGInformation();
}

KestrionSolver& KestrionSolver::operator=(const KestrionSolver& other)
{
    // The records stay: they describe this solver's own last step.
    RBSolver::operator=(other);
    m_frictionModel = other.m_frictionModel;
    m_tolerance = other.m_tolerance;
    m_maximumIterations = other.m_maximumIterations;
    m_errorReduction = other.m_errorReduction;
    m_rotationEpsilon = other.m_rotationEpsilon;
    return *this;
}

KestrionSolver::~KestrionSolver()
{
    releaseStorage();
    RemoteDebug::removeObject(this, RemoteDebug::kObjectMask);
}

void KestrionSolver::createDBGInformation()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "KestrionSolver");
    KVR_REMOTE_PUBLISH(this, "Friction Model", static_cast<unsigned int>(m_frictionModel));
    KVR_REMOTE_PUBLISH(this, "Tolerance", m_tolerance);
    KVR_REMOTE_PUBLISH(this, "Maximum Iterations", m_maximumIterations);
    KVR_REMOTE_PUBLISH(this, "Error Reduction", m_errorReduction);
    KVR_REMOTE_PUBLISH(this, "Rotation Epsilon", m_rotationEpsilon);
}

// --- Settings --------------------------------------------------------------------------------

void KestrionSolver::setFrictionModel(FrictionModel model)
{
    m_frictionModel = model;
    KVR_REMOTE_REPUBLISH(this, "Friction Model", static_cast<unsigned int>(m_frictionModel));
}

void KestrionSolver::setTolerance(float tolerance)
{
    m_tolerance = tolerance;
    KVR_REMOTE_REPUBLISH(this, "Tolerance", m_tolerance);
}

void KestrionSolver::setMaximumIterations(unsigned int iterations)
{
    m_maximumIterations = iterations;
    KVR_REMOTE_REPUBLISH(this, "Maximum Iterations", m_maximumIterations);
}

void KestrionSolver::setErrorReduction(float reduction)
{
    m_errorReduction = reduction;
    KVR_REMOTE_REPUBLISH(this, "Error Reduction", m_errorReduction);
}

void KestrionSolver::setRotationEpsilon(float epsilon)
{
    m_rotationEpsilon = epsilon;
    KVR_REMOTE_REPUBLISH(this, "Rotation Epsilon", m_rotationEpsilon);
}

// --- Storage ---------------------------------------------------------------------------------

namespace {

/// Where each array of records starts in a block that several share: a cache line of its own.
constexpr unsigned long long kRecordArrayAlignment = 64;

/// Where an array of `capacity` records placed at `offset` ends, rounded up to where the next
/// array of the block may start.
template <class Record> unsigned long long recordsEnd(unsigned long long offset, unsigned int capacity)
{
    const unsigned long long end = offset + static_cast<unsigned long long>(capacity) * sizeof(Record);
    return (end + kRecordArrayAlignment - 1) / kRecordArrayAlignment * kRecordArrayAlignment;
}

/// A new block of `bytes` for records; null when it would not fit the allocator's sizes or memory
/// is refused.
unsigned char* takeRecordBlock(unsigned long long bytes, const char* tag)
{
    if (bytes > 0xFFFFFFFFull)
        return nullptr;
    void* block = MemoryManager::allocate(static_cast<unsigned int>(bytes), __FILE__, __LINE__, tag);
    if (!block)
        KVR_ERROR("Out of memory for the solver's records (" << tag << ")");
    return static_cast<unsigned char*>(block);
}

/// `capacity` default records at `offset` of `block`, holding the first `count` of `old`.
template <class Record>
Record* placeRecords(
    unsigned char* block, unsigned long long offset, const Record* old, unsigned int count, unsigned int capacity)
{
    Record* records = reinterpret_cast<Record*>(block + offset);
    for (unsigned int i = 0; i < capacity; ++i)
        new (records + i) Record();
    for (unsigned int i = 0; i < count; ++i)
        records[i] = old[i];
    return records;
}

/// A new block of `capacity` default records holding the first `count` of `old`; null when memory
/// is refused.
template <class Record> Record* regrow(const Record* old, unsigned int count, unsigned int capacity, const char* tag)
{
    unsigned char* block = takeRecordBlock(recordsEnd<Record>(0, capacity), tag);
    return block ? placeRecords(block, 0, old, count, capacity) : nullptr;
}

} // namespace

// The records of one kind of thing (bodies, rows) lie in one block, one array after the other,
// rather than in a block for each array: a large world's records then span fewer pages, and more
// of them can be large pages.

bool KestrionSolver::growBodies(unsigned int capacity)
{
    static_assert(sizeof(SolverBody) == 144, "a body record takes nine four-lane words");
    static_assert(sizeof(SolverMotion) == 48, "a motion takes three four-lane words");
    const unsigned long long velocitiesAt = recordsEnd<SolverBody>(0, capacity);
    const unsigned long long motionsAt = recordsEnd<SolverVelocity>(velocitiesAt, capacity);
    unsigned char* block = takeRecordBlock(recordsEnd<SolverMotion>(motionsAt, capacity), "Kestrion/SolverBody");
    if (!block)
        return false;
    SolverBody* bodies = placeRecords(block, 0, m_bodies, m_bodyCount, capacity);
    SolverVelocity* velocities = placeRecords(block, velocitiesAt, m_velocities, m_bodyCount, capacity);
    SolverMotion* motions = placeRecords(block, motionsAt, m_motions, m_motionCount, capacity);
    // The block starts with the body records, so that their pointer is the block's.
    MemoryManager::deallocate(m_bodies);
    m_bodies = bodies;
    m_velocities = velocities;
    m_motions = motions;
    m_bodyCapacity = capacity;
    return true;
}

bool KestrionSolver::growConstraints(unsigned int capacity)
{
    static_assert(sizeof(SolverConstraint) == 64, "a row record takes one cache line");
    const unsigned long long impulsesAt = recordsEnd<SolverConstraint>(0, capacity);
    const unsigned long long sourcesAt = recordsEnd<float>(impulsesAt, capacity);
    unsigned char* block
        = takeRecordBlock(recordsEnd<ConstraintSource>(sourcesAt, capacity), "Kestrion/SolverConstraint");
    if (!block)
        return false;
    SolverConstraint* constraints = placeRecords(block, 0, m_constraints, m_constraintCount, capacity);
    float* impulses = placeRecords(block, impulsesAt, m_impulses, m_constraintCount, capacity);
    ConstraintSource* sources = placeRecords(block, sourcesAt, m_sources, m_constraintCount, capacity);
    // The block starts with the row records, so that their pointer is the block's.
    MemoryManager::deallocate(m_constraints);
    m_constraints = constraints;
    m_impulses = impulses;
    m_sources = sources;
    m_constraintCapacity = capacity;
    return true;
}

namespace {

/// Room for `wanted` records and a share more, and at least twice the old room, so that a
/// world that keeps growing takes a new block only now and then; 0 when it would not fit.
unsigned int roomFor(unsigned long long wanted, unsigned int capacity)
{
    const unsigned long long room
        = kvr::max(wanted + wanted / kHeadroomShare, 2 * static_cast<unsigned long long>(capacity));
    return room < kMostRecords
        ? static_cast<unsigned int>(kvr::max(room, static_cast<unsigned long long>(kInitialCapacity)))
        : 0u;
}

/// The row records that a step of `rowCount` rows is given room for at its start.
unsigned long long recordsWanted(KestrionSolver::FrictionModel model, unsigned int rowCount)
{
    const unsigned int perRow = model == KestrionSolver::FRICTION_SLIDING ? 2u
        : model == KestrionSolver::FRICTION_TANGENTS                      ? kRecordsPerRowAtMost
                                                                          : 1u;
    // The row check in `insertConstraint` wants room for a row's most records beyond the last.
    return static_cast<unsigned long long>(rowCount) * perRow + kRecordsPerRowAtMost;
}

} // namespace

void KestrionSolver::reserveRecords(unsigned int bodyCount, unsigned int rowCount)
{
    // The last step's records have been read by now, so a block that is too small goes back
    // before its successor is taken: a large world never holds both, nor a doubled block.
    const unsigned long long wantedRecords = recordsWanted(m_frictionModel, rowCount);
    if (bodyCount > m_bodyCapacity) {
        if (const unsigned int room = roomFor(bodyCount, m_bodyCapacity)) {
            releaseBodies();
            growBodies(room);
        }
    }
    if (wantedRecords > m_constraintCapacity) {
        if (const unsigned int room = roomFor(wantedRecords, m_constraintCapacity)) {
            releaseConstraints();
            growConstraints(room);
        }
    }
    // The pushes and, in the push-out, the stops are at most one a row: a large world's list takes
    // its room at once, rather than doubling through a first step of bodies set down touching.
    if (m_fetchAhead && m_shallowPushes.getCapacity() < rowCount)
        m_shallowPushes.reserve(rowCount);
}

bool KestrionSolver::growConstraintsInSetUp()
{
    // A new block holds only this step's records: the contacts still to come hear of the last
    // step's first.
    if (m_reportsPending)
        reportFastFrictionFrom<true>(m_setUpRow + 1);
    return growConstraints(2 * m_constraintCount + 4);
}

bool KestrionSolver::growSecondEnds(unsigned int capacity)
{
    SecondEnd* ends = regrow(m_secondEnds, m_secondEndCount, capacity, "Kestrion/SolverConstraint");
    if (!ends)
        return false;
    MemoryManager::deallocate(m_secondEnds);
    m_secondEnds = ends;
    m_secondEndCapacity = capacity;
    return true;
}

void KestrionSolver::releaseBodies()
{
    MemoryManager::deallocate(m_bodies);
    m_bodies = nullptr;
    m_velocities = nullptr;
    m_motions = nullptr;
    m_bodyCapacity = 0;
    m_bodyCount = 0;
    m_motionCount = 0;
    m_sharesCounted = false;
}

void KestrionSolver::releaseConstraints()
{
    MemoryManager::deallocate(m_constraints);
    m_constraints = nullptr;
    m_impulses = nullptr;
    m_sources = nullptr;
    m_constraintCapacity = 0;
    m_constraintCount = 0;
    m_pairContacts.clear();
}

void KestrionSolver::releaseStorage()
{
    // The records own nothing, so their blocks go back as they are.
    releaseBodies();
    releaseConstraints();
    MemoryManager::deallocate(m_secondEnds);
    m_secondEnds = nullptr;
    m_secondEndCapacity = 0;
    m_secondEndCount = 0;
}

// --- The step --------------------------------------------------------------------------------

void KestrionSolver::solve(const Set<RigidBody*>* bodies, const Array<RBConstraint*>* rows, float dt)
{
    ProfilerSection section(Profiler::kSolver);
    RigidBodyModule* module = getRigidBodyModule();
    if (module) {
        m_restVelocity = module->getRestVelocity();
        m_restingPush = m_errorReduction * 0.5f * module->getCollisionEpsilon();
        const Engine* engine = module->getEngine();
        const float gravity = engine ? engine->getGravity().getLength() : 0.0f;
        m_sinkingPush = kvr::min(m_errorReduction * gravity * dt * dt, m_restingPush);
        m_wholePush = 2.0f * m_restingPush - m_sinkingPush;
    }
    m_angularSlack = dt > 0.0f ? m_rotationEpsilon / dt : kUnboundedSlack;
    m_stepTime = dt;
    m_gapClosingRate = dt > 0.0f ? 1.0f / dt : m_errorReduction;
    m_slackSquared = m_angularSlack * m_angularSlack * kUnboundChangeShare;
    // The accelerations enter in equal shares between the sweeps, so every sweep must run:
    // there is no other stopping rule.
    m_sweepShare = dt / static_cast<float>(kvr::max(m_maximumIterations, 1u));
    m_heldShare
        = static_cast<float>(std::pow(kLeftAfterSweeps, 1.0 / static_cast<double>(kvr::max(m_maximumIterations, 1u))));
    m_heldCandidates.clear();
    m_shallowPushes.clear();

    const bool fetchAhead = bodies->getSize() + rows->getSize() > kFetchedWorld;
    m_fetchAhead = fetchAhead;
    const bool fastFriction = m_frictionModel == FRICTION_FAST;
    if (fastFriction) {
        ProfilerSection friction(Profiler::kSolverFastFriction);
        applyFastFriction();
    }

    m_bodyCount = 0;
    m_motionCount = 0;
    m_constraintCount = 0;
    m_pairContacts.clear();
    m_secondEndCount = 0;
    m_runs = false;
    m_frictionRecords = false;
    m_setUpRows = rows->getData();
    m_setUpRowCount = rows->getSize();
    m_keptReports.clear();
    m_keptReportCursor = 0;
    m_keptUpTo = 0;
    // In a large world the contacts hear of the fast friction of the last step as they are set
    // up, while their rows are in the caches, rather than in a walk through every row of their
    // own. A small world stays in the caches, and a step that needs a larger block of records,
    // which holds none of the last step's, cannot wait: their contacts hear of it first.
    m_reportsPending
        = fastFriction && fetchAhead && recordsWanted(m_frictionModel, m_setUpRowCount) <= m_constraintCapacity;
    if (fastFriction && !m_reportsPending) {
        ProfilerSection friction(Profiler::kSolverFastFriction);
        reportFastFrictionFrom<false>(0);
    }
    {
        ProfilerSection setup(Profiler::kSolverSetup);
        // The fast friction has read the previous step's surface velocities.
        m_surfaceVelocities.clear();
        reserveRecords(bodies->getSize(), rows->getSize());
        RigidBody* const* const bodyList = bodies->getData();
        const unsigned int bodyCount = bodies->getSize();
        for (unsigned int i = 0; i < bodyCount; ++i) {
            if (fetchAhead && i + kFetchAhead < bodyCount)
                fetchSoon(bodyList[i + kFetchAhead], sizeof(RigidBody));
            insertBody(bodyList[i]);
        }
        m_pushedPair[0] = m_pushedPair[1] = kNoRecord;
        m_shallowPair[0] = m_shallowPair[1] = kNoRecord;
        m_pushedAlongSeveral = false;
        if (m_reportsPending)
            setUpRows<true>();
        else
            setUpRows<false>();
        holdOnSupports();
        // Only the sweep that carries runs reads the pairs.
        if (m_runs)
            pairRuns();
    }
    {
        ProfilerSection iterate(Profiler::kSolverIterate);
        solveSystem(dt);
        if (m_shallowPushes.getSize() > 0)
            pushOutOfShallowOverlaps(dt);
    }
    ProfilerSection apply(Profiler::kSolverApply);
    applySolution(rows);
}

template <bool reporting> void KestrionSolver::setUpRows()
{
    RBConstraint* const* const rowList = m_setUpRows;
    const unsigned int rowCount = m_setUpRowCount;
    const bool fetchAhead = m_fetchAhead;
    for (unsigned int i = 0; i < rowCount; ++i) {
        RBConstraint* const row = rowList[i];
        if (fetchAhead && i + kFetchAhead < rowCount) {
            fetchSoon(rowList[i + kFetchAhead], kRowBytes);
            // The bodies of a row asked for before: the set-up reads whether each is active and
            // dynamic and its solver word, from lines all over the body, which the walk through
            // the bodies before the rows has let go by now. Rows of one body follow each other,
            // so most of these requests find their lines at hand.
            const RBConstraint* const nearer = rowList[i + kFetchAhead / 2];
            fetchSoon(nearer->getBody1(), sizeof(RigidBody));
            fetchSoon(nearer->getBody2(), sizeof(RigidBody));
            // And the records of the bodies of a row nearer still, found through the bodies'
            // words: the records lie in the order of the bodies, not of the rows, and the set-up
            // reads them for each row's ends.
            const RBConstraint* const nearest = rowList[i + kFetchAhead / 4];
            fetchRecordOf(nearest->getBody1());
            fetchRecordOf(nearest->getBody2());
        }
        m_setUpRow = i;
        // Growing the records in the set-up reports to the contacts still to come.
        const bool reports = reporting && m_reportsPending;
        if (reports && row->isContactConstraint())
            reportFastFriction<true>(static_cast<RBContactConstraint*>(row));
        RigidBody* body1 = row->getBody1();
        RigidBody* body2 = row->getBody2();
        // A row between two sleeping bodies waits until one of them wakes.
        if (body1 && body2 && (body1->isActive() || body2->isActive())) {
            if (reports)
                keepReports(m_constraintCount + 1);
            insertConstraint(row);
        }
    }
    m_reportsPending = false;
}

void KestrionSolver::bodyRemoved(RigidBody* body)
{
    // The body's word names its record of the last step, if it had one there. Every model forgets
    // it, so that a later switch to fast friction does not read a body that is gone; row records
    // that meet a forgotten body are passed over by the fast friction.
    const std::uintptr_t index = wordOf(body->getSolverData()) & kIndexMask;
    if (index >= 1 && index <= m_bodyCount && m_bodies[index - 1].body == body)
        m_bodies[index - 1].body = nullptr;
}

// --- Set-up ----------------------------------------------------------------------------------

inline void KestrionSolver::fetchRecordOf(const RigidBody* body) const
{
    if (!body)
        return;
    const std::uintptr_t word = wordOf(body->getSolverData());
    const std::uintptr_t index = word & kIndexMask;
    if ((word & kInStepFlag) && index >= 1 && index <= m_bodyCount)
        fetchSoon(&m_bodies[index - 1], sizeof(SolverBody));
}

inline unsigned int KestrionSolver::insertBody(RigidBody* body)
{
    // Most calls come from rows whose bodies are in the step already, so this test is inline.
    const std::uintptr_t word = wordOf(body->getSolverData());
    if (word & kInStepFlag) {
        // Trusted only when the record it names is the body's own.
        const std::uintptr_t index = word & kIndexMask;
        if (index >= 1 && index <= m_bodyCount && m_bodies[index - 1].body == body)
            return static_cast<unsigned int>(index - 1);
    }
    return addBody(body);
}

unsigned int KestrionSolver::addBody(RigidBody* body)
{
    if (m_bodyCount >= m_bodyCapacity && !growBodies(kvr::max(2 * m_bodyCount, kInitialCapacity)))
        return kNoRecord;

    SolverBody& record = m_bodies[m_bodyCount];
    record.body = body;
    record.frame = body->getFrame();
    record.startVelocity = body->getVelocity();
    record.startAngularVelocity = body->getAngularVelocity();
    m_velocities[m_bodyCount].linear = record.startVelocity;
    m_velocities[m_bodyCount].angular = record.startAngularVelocity;
    if (body->isDynamic()) {
        record.setInverseMass(1.0f / body->getMovingMass());
        record.inverseWorldInertia = body->getInertiaTensor().getWorldTensorInverted(record.frame);
        record.state = body->isActive() ? kActive : kInactive;
        if (record.state == kActive) {
            // From the spin before any row pushes the body.
            computeAngularBounds(record, m_velocities[m_bodyCount]);
            SolverMotion& motion = m_motions[m_motionCount++];
            motion.linearIncrement = Lanes(body->getAcceleration()) * m_sweepShare;
            motion.angularIncrement = Lanes(body->getAngularAcceleration()) * m_sweepShare;
            motion.boundedAngularVelocity = record.boundedAngularVelocity.withFourthIndex(m_bodyCount);
        }
    } else {
        record.setInverseMass(0.0f);
        record.inverseWorldInertia = InertiaTensor();
        record.state = kFixed;
    }
    body->setSolverData(flaggedWord(m_bodyCount));
    return m_bodyCount++;
}

void KestrionSolver::computeAngularBounds(SolverBody& record, const SolverVelocity& velocity) const
{
    record.setBoundedAngularVelocity(velocity.angular);
}

void KestrionSolver::angularBounds(const SolverBody& record, Vector& lower, Vector& upper) const
{
    // Each component may grow away from zero by the slack and shrink toward zero freely. The
    // frame is the one the bounds were made in: it moves only once the last sweep's pushes have
    // been held to them.
    const Vector local = record.frame.transformToLocal(Vector(record.boundedAngularVelocity));
    const Vector slack(m_angularSlack, m_angularSlack, m_angularSlack);
    upper = Vector(kvr::max(local.getX(), 0.0f), kvr::max(local.getY(), 0.0f), kvr::max(local.getZ(), 0.0f)) + slack;
    lower = Vector(kvr::min(local.getX(), 0.0f), kvr::min(local.getY(), 0.0f), kvr::min(local.getZ(), 0.0f)) - slack;
}

// Inline in each of the set-up's callers, as the compiler chose on its own before they grew: out
// of line, every row's set-up passes its four axes through memory.
template <class Axis>
KVR_ALWAYS_INLINE void KestrionSolver::setUpEnds(
    unsigned int index, const Axis& linear1, const Axis& angular1, const Axis& linear2, const Axis& angular2)
{
    SolverConstraint& record = m_constraints[index];
    const ConstraintSource& source = m_sources[index];
    struct End {
        const SolverBody& body;
        unsigned int index;
        Lanes linear;
        Lanes angular;
    };
    // Body 1's end enters u with a minus sign and is pushed against the impulse.
    const End ends[] = {{m_bodies[source.body1], source.body1, -Lanes(linear1), -Lanes(angular1)},
        {m_bodies[source.body2], source.body2, Lanes(linear2), Lanes(angular2)}};
    float k = 0.0f;
    float fixedVelocity = 0.0f;
    bool first = true;
    unsigned int bodyA = source.body1;
    unsigned int twoEnds = 0;
    for (const End& end : ends) {
        const SolverBody& body = end.body;
        if (body.state == kFixed) {
            const SolverVelocity& velocity = m_velocities[end.index];
            fixedVelocity += end.linear.dot(velocity.linear) + end.angular.dot(velocity.angular);
            continue;
        }
        const Lanes linearResponse = end.linear * body.inverseMass();
        const Lanes angularResponse = transformed(body.inverseWorldInertia, end.angular);
        const float part = end.linear.dot(linearResponse) + end.angular.dot(angularResponse);
        k += part;
        if (body.state != kActive)
            continue;
        if (first) {
            m_endParts[0] = part;
            bodyA = end.index;
            record.linearA = end.linear.withFourth(body.inverseMass());
            record.angularA = end.angular;
            record.angularResponseA = angularResponse;
            first = false;
        } else if (m_secondEndCount < m_secondEndCapacity
            || growSecondEnds(kvr::max(2 * m_secondEndCount, kInitialCapacity))) {
            twoEnds = kTwoEnds;
            m_endParts[1] = part;
            SecondEnd& second = m_secondEnds[m_secondEndCount++];
            second.linear = end.linear;
            second.angular = end.angular.withFourthIndex(end.index);
            second.linearResponse = linearResponse;
            second.angularResponse = angularResponse;
            second.linearResponseA = record.linearResponseA();
        } else {
            // Without room for its second end the row cannot be solved: it is passed over.
            k = 0.0f;
            break;
        }
    }
    if (first) {
        // No moving end: end A stays on body 1 with zero terms.
        record.linearA = Lanes();
        record.angularA = Lanes();
        record.angularResponseA = Lanes();
    }
    float inverseK = 0.0f;
    if (k > 0.0f) {
        inverseK = 1.0f / k;
    } else {
        // Nothing can move this row (its axes are zero, or its bodies cannot turn that way): it
        // is passed over and keeps the magnitude it had.
        m_impulses[index] = 0.0f;
    }
    record.angularResponseA.setFourth(fixedVelocity);
    record.angularA.setFourth(inverseK);
    // The test is on 1 / K as stored, which may have flushed to zero. The ends are stored before
    // it and the mark only where it is needed, so that the change applied next, which reads the
    // ends, need not wait on the division.
    record.ends = bodyA | twoEnds;
    if (KVR_UNLIKELY(inverseK == 0.0f))
        record.ends |= kSpecial;
}

inline void KestrionSolver::applyChange(const SolverConstraint& record, float change) const
{
    SolverVelocity& a = m_velocities[record.ends & kEndIndexMask];
    a.angular += record.angularResponseA * change;
    if (!(record.ends & kTwoEnds)) {
        a.linear += record.linearResponseA() * change;
    } else {
        // Called right after the record's set-up: its second end is the last one made.
        const SecondEnd& second = m_secondEnds[m_secondEndCount - 1];
        a.linear += second.linearResponseA * change;
        SolverVelocity& b = m_velocities[second.body()];
        b.linear += second.linearResponse * change;
        b.angular += second.angularResponse * change;
    }
}

inline void KestrionSolver::markRun(unsigned int index)
{
    // The sweeps carry the velocities of a run of records from one to the next in registers, which
    // pays where nearly every visit pushes the bodies, as a joint's rows under load do; a contact
    // at rest is mostly left alone, and costs less visited by itself. Only rows that are no
    // contacts are marked, and their records are whole once set up, so the record before this
    // one is marked when this one goes on from it.
    // Both records must have two moving ends, so their second ends are the last two made.
    if (index == 0)
        return;
    SolverConstraint& previous = m_constraints[index - 1];
    const SolverConstraint& record = m_constraints[index];
    const unsigned int ends = previous.ends;
    if ((ends & (kTwoEnds | kSpecial)) != kTwoEnds || !(record.ends & kTwoEnds))
        return;
    const SecondEnd* const last = m_secondEnds + m_secondEndCount;
    const unsigned int bodyB = last[-2].body();
    const unsigned int previousType = m_sources[index - 1].type;
    if ((ends & kEndIndexMask) == bodyB || previousType == kContactNormal || previousType == kContactFriction)
        return;
    const unsigned int recordB = last[-1].body();
    const bool sameBodies = record.ends == ends && recordB == bodyB;
    const bool fromBodyB = record.ends == ((ends & ~kEndIndexMask) | bodyB) && recordB != bodyB;
    if (sameBodies || fromBodyB) {
        previous.ends = ends | kRunsOn;
        m_runs = true;
    }
}

namespace {

bool holds(const unsigned int* bodies, unsigned int count, unsigned int body)
{
    for (unsigned int i = 0; i < count; ++i)
        if (bodies[i] == body)
            return true;
    return false;
}

} // namespace

unsigned int KestrionSolver::runFrom(
    unsigned int first, unsigned int firstSecond, unsigned int* bodies, unsigned int& bodyCount) const
{
    // The records the sweep carries from `first`, whose second end is `firstSecond`: on while a
    // record runs on, as the sweep goes. Its bodies are the first record's two and each new body
    // B that it goes on to.
    const SolverConstraint* const records = m_constraints;
    const SecondEnd* second = m_secondEnds + firstSecond;
    const unsigned int last = m_constraintCount - 1;
    unsigned int count = 2;
    bodies[0] = records[first].ends & kEndIndexMask;
    bodies[1] = second->body();
    bool pairable = true;
    unsigned int index = first;
    for (;; ++index) {
        const unsigned int ends = records[index].ends;
        pairable = pairable && (ends & (kTwoEnds | kSpecial)) == kTwoEnds;
        if (ends & kTwoEnds) {
            const unsigned int bodyB = second->body();
            ++second;
            if (bodyB != bodies[count - 1]) {
                pairable = pairable && count < kMostPairedRunBodies;
                if (pairable)
                    bodies[count++] = bodyB;
            }
        }
        if ((ends & kRunsOn) == 0)
            break;
        if (index == last) {
            pairable = false;
            break;
        }
    }
    bodyCount = pairable ? count : 0;
    return index + 1;
}

void KestrionSolver::pairRuns()
{
    m_pairedRuns.clear();
    const SolverConstraint* const records = m_constraints;
    const unsigned int count = m_constraintCount;
    // The records as the sweep walks them: a run is entered at a record with two moving ends,
    // nothing special, that runs on.
    const auto startsRun = [records](unsigned int index) {
        return (records[index].ends & (kTwoEnds | kSpecial | kRunsOn)) == (kTwoEnds | kRunsOn);
    };
    // The bodies of the run at hand and of the one after it, which takes the first place when the
    // two cannot pair.
    unsigned int bodies[2][kMostPairedRunBodies];
    unsigned int bodyCounts[2] = {0, 0};
    // The second ends before a record, counted as the walk goes on: it only goes forward.
    unsigned int walked = 0;
    unsigned int secondsBefore = 0;
    const auto secondOf = [&](unsigned int index) {
        for (; walked < index; ++walked)
            if (records[walked].ends & kTwoEnds)
                ++secondsBefore;
        return secondsBefore;
    };
    unsigned int at = 0;
    unsigned int index = 0;
    unsigned int first = 0;
    unsigned int firstEnd = 0;
    bool found = false;
    for (;;) {
        if (!found) {
            while (index < count && !startsRun(index))
                ++index;
            if (index == count)
                return;
            first = index;
            firstEnd = runFrom(first, secondOf(first), bodies[at], bodyCounts[at]);
        }
        found = false;
        index = firstEnd;
        const unsigned int* const firstBodies = bodies[at];
        const unsigned int firstCount = bodyCounts[at];
        if (firstCount == 0)
            continue;
        unsigned int next = firstEnd;
        while (
            next < count && records[next].ends <= kEndIndexMask && !holds(firstBodies, firstCount, records[next].ends))
            ++next;
        if (next == count || !startsRun(next))
            continue;
        const unsigned int other = 1 - at;
        const unsigned int nextEnd = runFrom(next, secondOf(next), bodies[other], bodyCounts[other]);
        bool apart = bodyCounts[other] > 0;
        for (unsigned int i = 0; apart && i < bodyCounts[other]; ++i)
            apart = !holds(firstBodies, firstCount, bodies[other][i]);
        if (apart) {
            for (const unsigned int word : {first, firstEnd, next, nextEnd})
                m_pairedRuns.add(word);
            index = nextEnd;
            continue;
        }
        // The next run may pair with the one after it; the records before it start no run.
        first = next;
        firstEnd = nextEnd;
        at = other;
        found = true;
    }
}

void KestrionSolver::insertConstraint(RBConstraint* row)
{
    RigidBody* body1 = row->getBody1();
    RigidBody* body2 = row->getBody2();
    if (!body1->isDynamic() && !body2->isDynamic())
        return;

    // The first kind that answers decides.
    unsigned int type;
    if (row->isContactConstraint())
        type = kContactNormal;
    else if (row->isPointConstraint())
        type = kAtPoint;
    else if (row->isLinearConstraint())
        type = kLinear;
    else if (row->isAngularConstraint())
        type = kAngular;
    else if (row->isAngularLinearConstraint())
        type = kAngularLinear;
    else
        return;

    if (m_constraintCount + kRecordsPerRowAtMost - 1 >= m_constraintCapacity && !growConstraintsInSetUp())
        return;
    const unsigned int index1 = insertBody(body1);
    const unsigned int index2 = insertBody(body2);
    if (index1 == kNoRecord || index2 == kNoRecord)
        return;

    const unsigned int index = m_constraintCount;
    const std::uintptr_t lastWord = wordOf(row->getSolverData());
    row->setSolverData(flaggedWord(index));
    // Every field of the two records is set here or in the set-up of the row's kind.
    SolverConstraint& record = m_constraints[index];
    ConstraintSource& source = m_sources[index];
    source.setRow(row);
    source.type = static_cast<std::uint16_t>(type);
    source.body1 = index1;
    source.body2 = index2;
    source.axis = row->getAxis1();
    source.friction = PackedVector();
    source.carries = false;
    // A contact starts from the whole of its last impulse: one that holds the same load as before
    // starts where it ended, so the sweeps only correct what has changed, and one that let go
    // is driven back to its bound. Other rows start from half, so that a joint's or a spring's
    // row that let go does not keep pushing.
    m_impulses[index] = type == kContactNormal ? row->getMagnitude() : 0.5f * row->getMagnitude();
    record.bounds.maximum = row->getMaximumMagnitude();
    record.bounds.minimum = row->getMinimumMagnitude();
    ++m_constraintCount;

    if (type == kContactNormal) {
        notePairContact(index, index1, index2);
        setUpContact(index, static_cast<RBContactConstraint*>(row), lastWord);
        return;
    }
    // A contact sets these from its row; other rows have no surface or friction of their own.
    source.arm1 = Vector();
    source.arm2 = Vector();
    source.moves = false;
    source.staticFriction = 0.0f;
    source.dynamicFriction = 0.0f;
    const Vector& axis1 = row->getAxis1();
    const Vector& axis2 = row->getAxis2();
    const float errorTerm = m_errorReduction * row->getConstraintError();
    const Vector none;
    switch (type) {
    case kAtPoint: {
        const Point& point = static_cast<const RBPointConstraint*>(row)->getPoint();
        source.arm1 = m_bodies[index1].frame.getOrigin().getVectorTo(point);
        source.arm2 = m_bodies[index2].frame.getOrigin().getVectorTo(point);
        record.b = row->getTarget() - errorTerm;
        setUpEnds(index, axis1, source.arm1.cross(axis1), axis2, source.arm2.cross(axis2));
        break;
    }
    case kLinear:
        record.b = -row->getTarget() - errorTerm;
        setUpEnds(index, axis1, none, axis2, none);
        break;
    case kAngular:
        record.b = -row->getTarget() - errorTerm;
        setUpEnds(index, none, axis1, none, axis2);
        break;
    default:
        record.b = -row->getTarget() - errorTerm;
        setUpEnds(index, none, axis1, axis2, none);
        break;
    }
    applyChange(record, m_impulses[index]);
    markRun(index);
}

inline void KestrionSolver::notePairContact(unsigned int index, unsigned int body1, unsigned int body2)
{
    // A contact goes on its pair's run when the record before it is the run's last and the run
    // is of the same two bodies.
    if (!m_pairContacts.isEmpty()) {
        PairContacts& last = m_pairContacts.getLast();
        if (last.end == index && last.body1 == body1 && last.body2 == body2) {
            last.end = index + 1;
            return;
        }
    }
    PairContacts pair;
    pair.first = index;
    pair.end = index + 1;
    pair.body1 = body1;
    pair.body2 = body2;
    m_pairContacts.add(pair);
}

float KestrionSolver::closingAcceleration(const ConstraintSource& source, const Vector& normal) const
{
    // Only what draws the shapes together: an acceleration that parts them is no reason to bounce.
    Vector relative;
    const SolverBody& one = m_bodies[source.body1];
    const SolverBody& two = m_bodies[source.body2];
    if (one.inverseMass() > 0.0f)
        relative -= one.body->getAcceleration();
    if (two.inverseMass() > 0.0f)
        relative += two.body->getAcceleration();
    return kvr::max(-normal.dot(relative), 0.0f);
}

inline void KestrionSolver::setUpContact(unsigned int index, RBContactConstraint* row, std::uintptr_t lastWord)
{
    SolverConstraint& record = m_constraints[index];
    ConstraintSource& source = m_sources[index];
    const Vector& normal = row->getAxis();
    const SolverBody& one = m_bodies[source.body1];
    const SolverBody& two = m_bodies[source.body2];
    const Lanes point = Lanes::stored(row->getPoint());
    const Lanes arm1 = point - Lanes::stored(one.frame.getOrigin());
    const Lanes arm2 = point - Lanes::stored(two.frame.getOrigin());
    source.arm1 = Vector(arm1);
    source.arm2 = Vector(arm2);
    // The bodies' own velocities at the point, before any row of this step pushed them.
    const Lanes relative = two.lanes(two.startVelocity) + two.lanes(two.startAngularVelocity).cross(arm2)
        - one.lanes(one.startVelocity) - one.lanes(one.startAngularVelocity).cross(arm1);
    const float approach = Lanes::stored(normal).dot(relative);
    const Vector surface = row->getRelativeSurfaceVelocity();
    // A contact whose last impulse stopped an impact starts from nothing, as a new one does: that
    // impulse took out a closing speed that is gone, and given again it throws the bodies apart.
    // The sweeps take it back exactly only from a lone contact; a face on a face, held by several,
    // kept part of it: a plate landing flat at 20 m/s without restitution left the ground at
    // 0.5 m/s, spinning at 1.8 rad/s.
    if (row->stoppedImpact())
        m_impulses[index] = 0.0f;
    row->setClosesAsImpact(approach + m_restVelocity < 0.0f);

    // Shapes still apart may close their gap within the step, and no faster; an overlap is
    // pushed out at the error reduction. A contact that closes faster than the rest velocity
    // and meets within the step bounces with its full restitution: the gap never takes from
    // the bounce, nor does the push-out add to it.
    const float error = row->getConstraintError();
    const float gap = kvr::max(error, 0.0f);
    float correction = error > 0.0f ? -error * m_gapClosingRate : -error * m_errorReduction;
    // Only an overlap deeper than touching looks for the pair's deepest, once for the pair.
    const auto ofPushedPair = [&] { return source.body1 == m_pushedPair[0] && source.body2 == m_pushedPair[1]; };
    if (correction > m_restingPush && error < 0.0f && !ofPushedPair())
        findDeepestPush(row, source);
    // Rows along several normals push together, and a body sunk into many faces would leave
    // faster than any one of its overlaps asks, though leaving by any one would do: each row
    // asks no more than the push of the pair's deepest overlap gives along its normal, and lets
    // the shapes close where that push takes them in, so that push alone meets every row.
    if (m_pushedAlongSeveral && error < 0.0f && ofPushedPair()) {
        const float along = normal.dot(m_pushedNormal);
        if (along < kPatchNormalAgreement)
            correction = kvr::min(correction, m_pushedSpeed * along);
    }
    // Set down touching, the shapes of a contact overlap by the gap at which contacts rest, and
    // every contact of a stack so placed, its push-out kept as velocity, would part its bodies at
    // the resting push; a column of them adds those up and leaps. The part of a push that serves
    // only to reach that gap moves the bodies in this step alone (`pushOutOfShallowOverlaps`).
    // The row keeps what pushes out the sinking of one step's fall under gravity, the overlap in
    // which resting contacts live, so that a body at rest is held as before. Beyond the resting
    // gap the row takes back the rest at twice the rate the overlap grows, so that the push it
    // keeps never jumps as an overlap deepens (a jump there made a tower bounce on its contacts),
    // and an overlap deeper than twice that gap keeps the whole of the sweeps' push as before.
    // Only shapes at rest along the normal are so moved, as a stack set down is: a contact that
    // closes or parts faster than the rest velocity is a landing or a flight, whose push stays
    // the sweeps' (moved apart from its velocity, a capsule tumbling over rough ground was spun
    // up and left it at 1.2 to 1.3 m/s). A pair with an overlap deep enough to keep the whole
    // push leaves it at that push alone: its other rows take nothing apart from the sweeps,
    // which would add to it.
    float shallowPush = 0.0f;
    if (error < 0.0f && correction > m_sinkingPush && std::fabs(approach) < m_restVelocity
        && deepestPushOfPair(row, source) < m_wholePush) {
        const float kept = kvr::min(m_sinkingPush + 2.0f * kvr::max(correction - m_restingPush, 0.0f), correction);
        shallowPush = correction - kept;
        correction = kept;
    }
    const float pending = row->getPendingBounce();
    row->setPendingBounce(0.0f);
    const bool meets
        = approach + m_restVelocity < 0.0f && approach * m_stepTime + gap < 0.0f && row->getRestitution() > 0.0f;
    const bool owed = pending > 0.0f;
    const bool bounces = meets || owed;
    float bounce = 0.0f;
    if (bounces) {
        // The bounce is that of the moment the shapes meet, under the closing acceleration a.
        // A step's velocity moves the bodies through the whole step, so it is the speed they
        // have half a step's travel before where they stand: the closing speed s = -u0 grows
        // over that and the gap to v^2 = s^2 + 2 a (gap + s dt / 2) at the contact, and they
        // leave it at e v. Turning back where they stand, the row asks for the V that they have
        // on the way out half a step's travel above that place, V^2 = e^2 v^2 - 2 a (gap + V dt
        // / 2), so that the flight after the bounce is the one that leaves the contact itself.
        // Without acceleration V = e s. A bounce too low to come back up to where the shapes
        // stand cannot be given from there, in the air: they land, closing the gap as a contact
        // without restitution does, and the row keeps the speed e v to leave at in the next
        // step, when they stand at the contact itself.
        const float a = closingAcceleration(source, normal);
        // The landing's own closing speed is only the gap it closed: a row that owes a bounce
        // gives that one.
        float leavingSpeed = pending;
        if (!owed) {
            const float e = row->getRestitution();
            const float speed = -approach;
            leavingSpeed = e * std::sqrt(speed * speed + 2.0f * a * (gap + 0.5f * speed * m_stepTime));
        }
        const float leaving = leavingSpeed * leavingSpeed - 2.0f * a * gap;
        const float lag = a * m_stepTime;
        if (leaving > 0.0f) {
            bounce = kvr::max(0.5f * (std::sqrt(lag * lag + 4.0f * leaving) - lag), correction);
        } else {
            bounce = correction;
            if (!owed)
                row->setPendingBounce(leavingSpeed);
        }
    }
    record.b = normal.dot(surface) + (bounces ? bounce : correction);
    source.staticFriction = row->getStaticFriction();
    source.dynamicFriction = row->getDynamicFriction();
    // Only a surface velocity with a bit set is kept: one of zeros reads back as the zero vector.
    source.moves = !isPositiveZero(surface);
    if (KVR_UNLIKELY(source.moves))
        m_surfaceVelocities.add(SurfaceVelocity {index, surface});
    const Lanes along = Lanes::stored(normal);
    setUpEnds(index, along, arm1.cross(along), along, arm2.cross(along));
    applyChange(record, m_impulses[index]);
    bool mayBeHeld = false;
    if ((record.ends & kTwoEnds) && record.inverseK() != 0.0f) {
        // A contact between two moving bodies that moves one of them far more than the other
        // may be held on that one's supports (`holdOnSupports`).
        const float partA = m_endParts[0];
        const float partB = m_endParts[1];
        if (kvr::max(partA, partB) > m_heldShare * (partA + partB)) {
            mayBeHeld = true;
            m_heldCandidates.add(index);
            m_heldCandidates.add(m_secondEndCount - 1);
            m_heldCandidates.add(partA > partB ? 1u : 0u);
        }
    }
    if (shallowPush > 0.0f) {
        // A contact that may be held keeps its whole push: the push-out's own sweeps would meet
        // the light body's share as plain sweeps do, and pass the heavy one's load on no better.
        if (record.inverseK() != 0.0f && m_bodies[record.ends & kEndIndexMask].state == kActive && !mayBeHeld) {
            ShallowPush shallow;
            shallow.record = index;
            shallow.second = (record.ends & kTwoEnds) ? m_secondEndCount - 1 : kNoRecord;
            shallow.goal = shallowPush;
            m_shallowPushes.add(shallow);
        } else {
            record.b += shallowPush;
        }
    }

    switch (m_frictionModel) {
    case FRICTION_SLIDING: {
        const Vector sliding = Vector(relative) - normal * approach;
        const float speed = sliding.getLength();
        if (speed > kSlidingThreshold)
            addFriction(index, sliding / speed);
        break;
    }
    case FRICTION_TANGENTS: {
        const Vector first = Direction(normal, false).getPerpendicular();
        addFriction(index, first);
        addFriction(index, first.cross(normal));
        break;
    }
    case FRICTION_FAST: {
        // The friction that the pass carries for the contact holds the steady share of its load,
        // such as a slope's pull: it is given at the start of the step, so that the step's
        // accelerations meet it and the sweeps settle the normals with it in place. Only its part
        // across the normal of this step counts.
        const unsigned int last = carriedFastFrictionRecord(lastWord);
        Lanes across;
        if (last != kNoRecord) {
            source.carries = true;
            const Lanes carried(m_fastFrictionImpulses[last]);
            across = carried - along * along.dot(carried);
            source.friction = Vector(across);
            if (carried.getLengthSquared() > 0.0f)
                pushApart(one, m_velocities[source.body1], arm1, two, m_velocities[source.body2], arm2, carried);
        }
        // A contact that closes with no friction carried for it from the step before, new or made
        // while the shapes were still apart, lands in this step. In the next, whose normal starts
        // afresh since its impulse stopped the landing, it is held by a friction row once more,
        // bounded by the load the sweeps find.
        if (across.getLengthSquared() == 0.0f) {
            const bool lands = approach + m_restVelocity < 0.0f;
            if (lands || heldLanding(last))
                holdLanding(index, Vector(relative), normal, lands);
        }
        break;
    }
    default:
        break;
    }
}

void KestrionSolver::holdLanding(unsigned int index, const Vector& relative, const Vector& normal, bool lands)
{
    // The fast friction of a contact comes from the step before. Without it a body landing on a
    // slope slides on unheld through the step that stops its fall, the load of that step goes to
    // no friction, and the stop given at its base in the next step tumbles it over: a cube dropped
    // 0.3 m onto a slope it should hold on slid 3 to 25 cm, or rolled away. The landing gets one
    // friction row in the sweeps, along the way the step would make it slide, bounded by the load
    // that they find, as the other models give it. What the row gives is not carried on: it is
    // the stop of the fall, not a steady load, which the pass finds from the next step.
    ConstraintSource& source = m_sources[index];
    // A landing's sliding is only stopped by the pass: none of it grew under a steady load. Its
    // friction row, made from the record below, is how the pass knows it for a landing.
    if (lands)
        source.carries = false;
    const SolverBody& one = m_bodies[source.body1];
    const SolverBody& two = m_bodies[source.body2];
    Vector sliding = relative;
    if (one.state == kActive)
        sliding -= one.body->getAcceleration() * m_stepTime;
    if (two.state == kActive)
        sliding += two.body->getAcceleration() * m_stepTime;
    sliding -= normal * normal.dot(sliding);
    const float speed = sliding.getLength();
    if (speed > kSlidingThreshold)
        addFriction(index, sliding / speed);
}

unsigned int KestrionSolver::firstRowOfPair(const RigidBody* body1, const RigidBody* body2) const
{
    // A detector hands over the rows of a pair together: they lie around the row being set up.
    unsigned int first = m_setUpRow;
    while (first > 0 && m_setUpRows[first - 1]->getBody1() == body1 && m_setUpRows[first - 1]->getBody2() == body2)
        --first;
    return first;
}

float KestrionSolver::deepestPushOfPair(const RBContactConstraint* row, const ConstraintSource& source)
{
    if (source.body1 == m_shallowPair[0] && source.body2 == m_shallowPair[1])
        return m_shallowPairPush;
    m_shallowPair[0] = source.body1;
    m_shallowPair[1] = source.body2;
    m_shallowPairPush = 0.0f;
    const RigidBody* body1 = row->getBody1();
    const RigidBody* body2 = row->getBody2();
    const unsigned int first = firstRowOfPair(body1, body2);
    for (unsigned int i = first; i < m_setUpRowCount; ++i) {
        const RBConstraint* next = m_setUpRows[i];
        if (next->getBody1() != body1 || next->getBody2() != body2)
            break;
        if (next->isContactConstraint())
            m_shallowPairPush = kvr::max(m_shallowPairPush, -next->getConstraintError() * m_errorReduction);
    }
    return m_shallowPairPush;
}

void KestrionSolver::findDeepestPush(const RBContactConstraint* row, const ConstraintSource& source)
{
    // A detector hands over the contacts of a pair together: they lie around this one. Only a
    // contact can be the deepest; another row between the same bodies is passed over.
    m_pushedPair[0] = source.body1;
    m_pushedPair[1] = source.body2;
    m_pushedAlongSeveral = false;
    m_pushedSpeed = 0.0f;
    m_pushedNormal = row->getAxis();
    const RigidBody* body1 = row->getBody1();
    const RigidBody* body2 = row->getBody2();
    const Vector& firstNormal = row->getAxis();
    const unsigned int first = firstRowOfPair(body1, body2);
    for (unsigned int i = first; i < m_setUpRowCount; ++i) {
        const RBConstraint* next = m_setUpRows[i];
        if (next->getBody1() != body1 || next->getBody2() != body2)
            break;
        const Vector& normal = next->getAxis1();
        m_pushedAlongSeveral = m_pushedAlongSeveral || normal.dot(firstNormal) < kPatchNormalAgreement;
        const float push = -next->getConstraintError() * m_errorReduction;
        if (push > m_pushedSpeed && next->isContactConstraint()) {
            m_pushedSpeed = push;
            m_pushedNormal = normal;
        }
    }
}

bool KestrionSolver::heldLanding(unsigned int last) const
{
    // A landing's friction record is made right after the normal it holds, which is the contact's
    // own record `last`.
    return last != kNoRecord && last + 1 < m_fastFrictionLandings.getSize() && m_fastFrictionLandings[last + 1];
}

unsigned int KestrionSolver::lastFastFrictionRecord(const RBContactConstraint* contact, std::uintptr_t word) const
{
    // A row new in the last step has no record there; one that sat out a step still names an older
    // record, which may now be another contact's. The records are still the last step's: the
    // set-up has not begun.
    const std::uintptr_t index = word & kIndexMask;
    if (index == 0 || index > m_fastFrictionImpulses.getSize())
        return kNoRecord;
    const ConstraintSource& source = m_sources[index - 1];
    if (source.row() != contact || source.type != kContactNormal)
        return kNoRecord;
    return static_cast<unsigned int>(index - 1);
}

unsigned int KestrionSolver::ownRecordInSetUp(const RBContactConstraint* contact, std::uintptr_t word)
{
    // As `lastFastFrictionRecord`, while the set-up makes the records of this step.
    m_reportKept = nullptr;
    const std::uintptr_t index = word & kIndexMask;
    if (index == 0 || index > m_fastFrictionImpulses.getSize())
        return kNoRecord;
    const unsigned int last = static_cast<unsigned int>(index - 1);
    if (KVR_UNLIKELY(last < m_constraintCount)) {
        // The set-up has made a record of this step there: the last step's was kept if its
        // contact had not been reported to.
        m_reportKept = keptReport(last);
        return m_reportKept && m_reportKept->row == contact ? last : kNoRecord;
    }
    ConstraintSource& source = m_sources[last];
    if (source.row() != contact || (source.type != kContactNormal && source.type != kReportedContactNormal))
        return kNoRecord;
    // Marked, so that the set-up need not keep it when it makes the record again.
    source.type = kReportedContactNormal;
    return last;
}

const KestrionSolver::KeptReport* KestrionSolver::keptReport(unsigned int index)
{
    // Kept in the order of their indices, as the set-up makes the records. Contacts mostly come in
    // the order of their records, shifted by the rows that came or went before them, so the search
    // begins a few steps on from where the last one ended, and halves the range only past those.
    const KeptReport* const kept = m_keptReports.getData();
    const unsigned int count = m_keptReports.getSize();
    unsigned int low = 0;
    unsigned int high = count;
    if (m_keptReportCursor < count && kept[m_keptReportCursor].index <= index)
        low = m_keptReportCursor;
    else
        high = kvr::min(m_keptReportCursor, count);
    for (unsigned int probe = 0; probe < kKeptReportProbes && low < high && kept[low].index < index; ++probe)
        ++low;
    low = firstNotBelow(kept, low, high, index);
    if (low < count && kept[low].index == index) {
        m_keptReportCursor = low + 1;
        return kept + low;
    }
    return nullptr;
}

inline void KestrionSolver::keepReports(unsigned int end)
{
    // The records of the last step up to `end` are looked at once each, just before the set-up
    // makes the first of them again. A contact that has been reported to has marked its own.
    const unsigned int last = kvr::min(end, m_fastFrictionImpulses.getSize());
    for (; m_keptUpTo < last; ++m_keptUpTo) {
        const ConstraintSource& old = m_sources[m_keptUpTo];
        if (old.type != kContactNormal)
            continue;
        KeptReport kept;
        kept.index = m_keptUpTo;
        kept.row = old.row();
        kept.friction = old.friction;
        m_keptReports.add(kept);
    }
}

template <bool duringSetUp> void KestrionSolver::reportFastFrictionFrom(unsigned int first)
{
    m_reportsPending = false;
    const bool fetchAhead = m_fetchAhead;
    RBConstraint* const* const rowList = m_setUpRows;
    const unsigned int rowCount = m_setUpRowCount;
    for (unsigned int i = first; i < rowCount; ++i) {
        if (fetchAhead && i + kFetchAhead < rowCount)
            fetchSoon(rowList[i + kFetchAhead], kRowBytes);
        if (rowList[i]->isContactConstraint())
            reportFastFriction<duringSetUp>(static_cast<RBContactConstraint*>(rowList[i]));
    }
}

unsigned int KestrionSolver::carriedFastFrictionRecord(std::uintptr_t word) const
{
    // The report before the set-up cleared the word of every contact whose record of the last step
    // is another's, so a word that names one names the contact's own. A word flagged already
    // belongs to the contact's first record of this step, which carried its friction.
    const std::uintptr_t index = word & kIndexMask;
    if ((word & kInStepFlag) || index == 0 || index > m_fastFrictionImpulses.getSize())
        return kNoRecord;
    return static_cast<unsigned int>(index - 1);
}

void KestrionSolver::addFriction(unsigned int normalIndex, const Vector& direction)
{
    if (KVR_UNLIKELY(!(direction.getLength() > kShortestFrictionDirection)))
        KVR_ERROR("...");
    const unsigned int index = m_constraintCount++;
    m_frictionRecords = true;
    // A friction record goes with the pair of the contact it follows.
    if (!m_pairContacts.isEmpty() && m_pairContacts.getLast().end == index)
        m_pairContacts.getLast().end = index + 1;
    const ConstraintSource& normalSource = m_sources[normalIndex];
    SolverConstraint& record = m_constraints[index];
    if (m_reportsPending)
        keepReports(index + 1);
    ConstraintSource& source = m_sources[index];
    // Friction starts from what the contact was given last step along this direction, as its
    // normal does, and from nothing after an impact, as its normal does; each visit bounds it by
    // the normal impulse.
    const RBContactConstraint* row = static_cast<const RBContactConstraint*>(normalSource.row());
    const Direction last = row->getFrictionDirection();
    m_impulses[index] = row->stoppedImpact() ? 0.0f : row->getFrictionMagnitude() * last.dot(direction);
    record.friction.staticFriction = normalSource.staticFriction;
    record.friction.dynamicFriction = normalSource.dynamicFriction;
    // The normal's surface velocity, if it has one, is the last one kept.
    const bool moves
        = normalSource.moves && !m_surfaceVelocities.isEmpty() && m_surfaceVelocities.getLast().index == normalIndex;
    const Vector surface = moves ? Vector(m_surfaceVelocities.getLast().velocity) : Vector();
    record.b = direction.dot(surface);
    source = normalSource;
    source.type = kContactFriction;
    source.moves = false;
    source.axis = direction;
    setUpEnds(index, direction, source.arm1.cross(direction), direction, source.arm2.cross(direction));
    record.ends |= kSpecial | ((index - normalIndex) << kNormalDistanceShift);
    applyChange(record, m_impulses[index]);
    // The normal is held to its goal without the tolerance too. Its friction rows stop their
    // points exactly, but a normal left within the tolerance of its goal leaves the body turning
    // a little about a tangent, which the friction rows then answer as sliding: a cube on a slope
    // kept creeping down it at a steady few millimetres a second.
    m_constraints[normalIndex].ends |= kSpecial;
}

// --- Contacts held on their supports ---------------------------------------------------------

namespace {

/// A held contact moves at most this many bodies, and this many supports, itself left out.
constexpr unsigned int kMostHeldBodies = 8;
constexpr unsigned int kMostHeldRows = 24;
/// A body with more loaded contacts under it than this is not held: its contact is solved plainly.
constexpr unsigned int kMostSupports = 8;
/// A support that keeps less than this share of its own response once the supports before it are
/// taken out of it is one that the others already give: it takes no share.
constexpr double kDependentSupport = 1e-6;

} // namespace

void KestrionSolver::holdOnSupports()
{
    m_heldEnds.clear();
    m_supports.clear();
    m_heldPushes.clear();
    if (m_heldCandidates.isEmpty())
        return;

    // The loaded contacts of each body, in one walk through the records, then placed by body.
    Array<unsigned int>& start = m_bodySupportStart;
    start.clear();
    for (unsigned int i = 0; i <= m_bodyCount; ++i)
        start.add(0);
    Array<SupportEntry>& gathered = m_gatheredEntries;
    gathered.clear();
    unsigned int secondEnd = 0;
    for (unsigned int i = 0; i < m_constraintCount; ++i) {
        const SolverConstraint& record = m_constraints[i];
        const unsigned int own = record.ends & kTwoEnds ? secondEnd++ : kNoRecord;
        if (!(m_impulses[i] > 0.0f) || record.inverseK() == 0.0f || m_sources[i].type != kContactNormal)
            continue;
        const unsigned int bodyA = record.ends & kEndIndexMask;
        gathered.add(SupportEntry {i, own, bodyA, true});
        ++start[bodyA];
        if (own != kNoRecord) {
            const unsigned int bodyB = m_secondEnds[own].body();
            gathered.add(SupportEntry {i, own, bodyB, false});
            ++start[bodyB];
        }
    }
    // Each body's entries begin where the counts before it end; placing them moves each start on
    // to the next body's, so that a body's entries then lie between the start before it and its own.
    unsigned int offset = 0;
    for (unsigned int i = 0; i <= m_bodyCount; ++i) {
        const unsigned int count = start[i];
        start[i] = offset;
        offset += count;
    }
    m_supportEntries.clear();
    for (unsigned int i = 0; i < gathered.getSize(); ++i)
        m_supportEntries.add(SupportEntry());
    for (const SupportEntry& entry : gathered)
        m_supportEntries[start[entry.body]++] = entry;
    const unsigned int candidateCount = m_heldCandidates.getSize();
    for (unsigned int c = 0; c < candidateCount; c += 3) {
        const unsigned int index = m_heldCandidates[c];
        if (holdEnd(index, m_heldCandidates[c + 1], m_heldCandidates[c + 2] != 0))
            m_constraints[index].ends |= kSpecial | kRunsOn;
    }
    // The sweeps visit the held contacts before every other record, those that hold more bodies
    // first: a contact high in a stack holds the bodies under it down to the ground, so its load
    // passes down through the held contacts below it and then to the rows under them within one
    // sweep. In the order of the records, which follows the bodies' places in memory, the ground's
    // rows under a light cube came before the held contact over it in some layouts, and the pair
    // rocked on one diagonal and fell.
    // A held contact moves at most `kMostHeldBodies` bodies, so one pass for each count, from the
    // most down, puts them in that order and keeps the records' order among equals.
    const unsigned int heldCount = m_heldEnds.getSize();
    if (heldCount > 1) {
        m_heldOrder.clear();
        for (unsigned int count = kMostHeldBodies + 1; count-- > 0;)
            for (const HeldEnd& hold : m_heldEnds)
                if (hold.pushCount == count)
                    m_heldOrder.add(hold);
        m_heldEnds.clear();
        m_heldEnds.append(m_heldOrder);
    }
}

namespace {

/// Solves W x = y for the `n` unknowns of a positive semi-definite W given by its lower half. An
/// unknown whose row the others already give (four corners of a face give three) is left out of
/// the factor and comes out 0.
void solveShares(double (&w)[kMostSupports][kMostSupports], const double* y, unsigned int n, double* x)
{
    double factor[kMostSupports][kMostSupports] = {};
    bool kept[kMostSupports] = {};
    for (unsigned int i = 0; i < n; ++i) {
        for (unsigned int j = 0; j <= i; ++j) {
            double sum = w[i][j];
            for (unsigned int k = 0; k < j; ++k)
                sum -= factor[i][k] * factor[j][k];
            if (j < i) {
                factor[i][j] = kept[j] ? sum / factor[j][j] : 0.0;
            } else {
                kept[i] = sum > kDependentSupport * w[i][i];
                factor[i][i] = kept[i] ? std::sqrt(sum) : 0.0;
                if (!kept[i])
                    for (unsigned int k = 0; k < i; ++k)
                        factor[i][k] = 0.0;
            }
        }
    }
    for (unsigned int i = 0; i < n; ++i) {
        double sum = y[i];
        for (unsigned int k = 0; k < i; ++k)
            sum -= factor[i][k] * x[k];
        x[i] = kept[i] ? sum / factor[i][i] : 0.0;
    }
    for (unsigned int i = n; i-- > 0;) {
        double sum = x[i];
        for (unsigned int k = i + 1; k < n; ++k)
            sum -= factor[k][i] * x[k];
        x[i] = kept[i] ? sum / factor[i][i] : 0.0;
    }
}

} // namespace

bool KestrionSolver::holdEnd(unsigned int index, unsigned int second, bool heldIsA)
{
    const SolverConstraint& record = m_constraints[index];
    const SecondEnd& end = m_secondEnds[second];
    // The bodies that a unit change moves, and by how much; the held ones come first in `held`.
    HeldPush moved[kMostHeldBodies];
    unsigned int movedCount = 2;
    moved[0].body = record.ends & kEndIndexMask;
    moved[0].linear = end.linearResponseA;
    moved[0].angular = record.angularResponseA;
    moved[1].body = end.body();
    moved[1].linear = end.linearResponse;
    moved[1].angular = end.angularResponse;
    const auto movedOf = [&](unsigned int body) -> HeldPush* {
        for (unsigned int i = 0; i < movedCount; ++i)
            if (moved[i].body == body)
                return &moved[i];
        return nullptr;
    };
    unsigned int held[kMostHeldBodies];
    unsigned int heldCount = 0;
    held[heldCount++] = heldIsA ? 0 : 1;
    Support rows[kMostHeldRows];
    unsigned int rowCount = 0;

    for (unsigned int h = 0; h < heldCount; ++h) {
        const unsigned int body = moved[held[h]].body;
        const Lanes push = moved[held[h]].linear;
        const Lanes turn = moved[held[h]].angular;
        // The held body's loaded contacts with bodies that the direction does not move yet, which
        // the body's push presses together; those it would part are not under it.
        struct Found {
            const Lanes* terms[2];
            Lanes responses[2];
            Lanes otherResponses[2];
            unsigned int record;
            unsigned int second;
            unsigned int other;
        };
        Found found[kMostSupports];
        unsigned int n = 0;
        const unsigned int first = body > 0 ? m_bodySupportStart[body - 1] : 0;
        const unsigned int last = m_bodySupportStart[body];
        for (unsigned int k = first; k < last; ++k) {
            const SupportEntry& entry = m_supportEntries[k];
            if (entry.record == index)
                continue;
            const SolverConstraint& support = m_constraints[entry.record];
            const SecondEnd* supportEnd = entry.second != kNoRecord ? &m_secondEnds[entry.second] : nullptr;
            // A body is end B only of a record with a second end; an entry without one names end A.
            if (!entry.bodyIsA && !supportEnd)
                continue;
            const unsigned int other
                = entry.bodyIsA ? (supportEnd ? supportEnd->body() : kNoBody) : support.ends & kEndIndexMask;
            if (other != kNoBody && movedOf(other))
                continue;
            Found f;
            f.terms[0] = entry.bodyIsA ? &support.linearA : &supportEnd->linear;
            f.terms[1] = entry.bodyIsA ? &support.angularA : &supportEnd->angular;
            f.responses[0] = entry.bodyIsA ? (supportEnd ? supportEnd->linearResponseA : support.linearResponseA())
                                           : supportEnd->linearResponse;
            f.responses[1] = entry.bodyIsA ? support.angularResponseA : supportEnd->angularResponse;
            if (other != kNoBody) {
                f.otherResponses[0] = entry.bodyIsA ? supportEnd->linearResponse : supportEnd->linearResponseA;
                f.otherResponses[1] = entry.bodyIsA ? supportEnd->angularResponse : support.angularResponseA;
            }
            f.record = entry.record;
            f.second = entry.second;
            f.other = other;
            if (f.terms[0]->dot(push) + f.terms[1]->dot(turn) >= 0.0f)
                continue;
            // Held on some of its supports only, a body passes the whole load to those alone, and
            // which they are follows the records' order, so where the allocator put them: a plank
            // under a slab, held on a few of its nine cubes, rocked on them and threw the slab off.
            if (n == kMostSupports)
                return false;
            found[n++] = f;
        }
        if (n == 0)
            continue;

        // The shares s solve W s = -c, W holding how each support's impulse moves the others along
        // theirs through the held body, c how its push moves them: then it moves along none.
        double w[kMostSupports][kMostSupports];
        double c[kMostSupports];
        double shares[kMostSupports];
        for (unsigned int i = 0; i < n; ++i) {
            c[i] = -(found[i].terms[0]->dot(push) + found[i].terms[1]->dot(turn));
            for (unsigned int j = 0; j <= i; ++j)
                w[i][j] = found[i].terms[0]->dot(found[j].responses[0]) + found[i].terms[1]->dot(found[j].responses[1]);
        }
        solveShares(w, c, n, shares);
        for (unsigned int i = 0; i < n; ++i) {
            const float share = static_cast<float>(shares[i]);
            if (share == 0.0f)
                continue;
            if (rowCount == kMostHeldRows)
                return false;
            HeldPush& own = moved[held[h]];
            own.linear += found[i].responses[0] * share;
            own.angular += found[i].responses[1] * share;
            if (found[i].other != kNoBody) {
                HeldPush* other = movedOf(found[i].other);
                if (!other) {
                    if (movedCount == kMostHeldBodies)
                        return false;
                    other = &moved[movedCount];
                    other->body = found[i].other;
                    other->linear = Lanes();
                    other->angular = Lanes();
                    held[heldCount++] = movedCount++;
                }
                other->linear += found[i].otherResponses[0] * share;
                other->angular += found[i].otherResponses[1] * share;
            }
            Support& row = rows[rowCount++];
            row.record = found[i].record;
            row.second = found[i].second;
            row.share = share;
        }
    }
    if (rowCount == 0)
        return false;

    // K of the contact and its supports moved together: how much a unit change moves u along
    // each of them, weighed by its share.
    const auto along = [&](const SolverConstraint& row, const SecondEnd* rowEnd) {
        const HeldPush* a = movedOf(row.ends & kEndIndexMask);
        double u = a ? row.linearA.dot(a->linear) + row.angularA.dot(a->angular) : 0.0;
        if (rowEnd) {
            const HeldPush* b = movedOf(rowEnd->body());
            if (b)
                u += rowEnd->linear.dot(b->linear) + rowEnd->angular.dot(b->angular);
        }
        return u;
    };
    double k = along(record, &end);
    for (unsigned int i = 0; i < rowCount; ++i)
        k += rows[i].share
            * along(
                m_constraints[rows[i].record], rows[i].second != kNoRecord ? &m_secondEnds[rows[i].second] : nullptr);
    if (!(k > 0.0))
        return false;
    HeldEnd hold;
    hold.record = index;
    hold.second = second;
    hold.inverseK = static_cast<float>(1.0 / k);
    hold.firstSupport = m_supports.getSize();
    hold.supportCount = rowCount;
    hold.firstPush = m_heldPushes.getSize();
    hold.pushCount = movedCount;
    hold.exact = (record.ends & kSpecial) != 0;
    for (unsigned int i = 0; i < rowCount; ++i)
        m_supports.add(rows[i]);
    for (unsigned int i = 0; i < movedCount; ++i)
        m_heldPushes.add(moved[i]);
    m_heldEnds.add(hold);
    return true;
}

// --- Sweeps ----------------------------------------------------------------------------------

void KestrionSolver::solveSystem(float dt)
{
    const unsigned int sweeps = kvr::max(m_maximumIterations, 1u);
    // Each share of the accelerations enters before a sweep, so that the last sweep sees the whole
    // of them and the step ends on a solved state: nothing moves a resting body that its rows
    // have not answered.
    // Two tangent rows of a contact come last in a sweep, after every normal. Visited right after
    // their own normal, they were followed by the normals of the other points, whose pushes turn
    // the bodies and so move the points along the ground again: the last sweep left the sliding
    // that the last share of the accelerations caused, and a cube at rest on the floor crept
    // 1.5 cm in 10 s. Visited last, what they leave is along the normals, which the next step's
    // rows answer without anything having slid.
    const bool frictionLast = m_frictionModel == FRICTION_TANGENTS;
    for (unsigned int n = 0; n < sweeps; ++n) {
        accelerate();
        // The held contacts come before every other record of the sweep (`holdOnSupports`).
        for (const HeldEnd& hold : m_heldEnds)
            visitHeld(hold);
        if (frictionLast) {
            sweep<kAllButFriction>();
            sweep<kFrictionOnly>();
        } else if (m_runs) {
            sweep<kWholeSweep, true>();
        } else {
            sweep<kWholeSweep>();
        }
    }
    if (m_fetchAhead) {
        moveLargeWorldsBodies(dt);
        return;
    }
    for (unsigned int i = 0; i < m_motionCount; ++i) {
        const unsigned int body = m_motions[i].body();
        // The last sweep's pushes are held to the rotation bounds as the shares were.
        clampRotation(m_bodies[body], m_velocities[body]);
        Frame& frame = m_bodies[body].frame;
        frame.setOrigin(movedToNearest(frame.getOrigin(), Vector(m_velocities[body].linear) * dt));
        frame.rotate(Vector(m_velocities[body].angular) * dt);
    }
}

// The same moves, with the frames turned a batch at a time.
KVR_NOINLINE void KestrionSolver::moveLargeWorldsBodies(float dt)
{
    FrameTurns turns;
    for (unsigned int i = 0; i < m_motionCount; ++i) {
        const unsigned int body = m_motions[i].body();
        clampRotation(m_bodies[body], m_velocities[body]);
        Frame& frame = m_bodies[body].frame;
        frame.setOrigin(movedToNearest(frame.getOrigin(), Vector(m_velocities[body].linear) * dt));
        turns.add(frame, Vector(m_velocities[body].angular) * dt);
    }
    turns.turnAll();
}

void KestrionSolver::listShallowStops(unsigned int* marks, unsigned int pushedMark, unsigned int stopMark)
{
    const unsigned int pushCount = m_shallowPushes.getSize();
    for (unsigned int i = 0; i < pushCount; ++i) {
        const ShallowPush& push = m_shallowPushes[i];
        marks[m_constraints[push.record].ends & kEndIndexMask] = pushedMark;
        if (push.second != kNoRecord)
            marks[m_secondEnds[push.second].body()] = pushedMark;
    }
    // The stops are found in one walk of the records, in a step that has a push, rather than
    // listed as every overlapping contact is set up: a large world holds tens of thousands.
    unsigned int nextPush = 0;
    unsigned int secondEnd = 0;
    for (unsigned int index = 0; index < m_constraintCount; ++index) {
        const SolverConstraint& record = m_constraints[index];
        const unsigned int second = (record.ends & kTwoEnds) ? secondEnd++ : kNoRecord;
        if (nextPush < pushCount && m_shallowPushes[nextPush].record == index) {
            ++nextPush;
            continue;
        }
        const ConstraintSource& source = m_sources[index];
        if (source.type != kContactNormal || record.inverseK() == 0.0f)
            continue;
        const unsigned int bodyA = record.ends & kEndIndexMask;
        if (marks[bodyA] != pushedMark && (second == kNoRecord || marks[m_secondEnds[second].body()] != pushedMark))
            continue;
        if (m_bodies[bodyA].state != kActive || !(source.row()->getConstraintError() < 0.0f))
            continue;
        ShallowPush stop;
        stop.record = index;
        stop.second = second;
        m_shallowPushes.add(stop);
        if (stopMark == kNoStopMark)
            continue;
        if (marks[bodyA] != pushedMark)
            marks[bodyA] = stopMark;
        if (second != kNoRecord && marks[m_secondEnds[second].body()] != pushedMark)
            marks[m_secondEnds[second].body()] = stopMark;
    }
}

void KestrionSolver::pushOutOfSmallWorld(float dt)
{
    // Sweeps of their own over the rows with such a push, each pushing only, from bodies at rest:
    // what they give the bodies moves them in this step and is then dropped. Of the other
    // overlaps, those on a body that a push moves stop it, pushing only against it. A small
    // world's push-out fits in the caches and keeps a velocity for every body record.
    while (m_shallowVelocities.getSize() < m_bodyCount) {
        m_shallowVelocities.add(SolverVelocity());
        m_shallowMarks.add(0u);
    }
    if (++m_shallowMark >= kMotionMark - 1) {
        for (unsigned int i = 0; i < m_shallowMarks.getSize(); ++i)
            m_shallowMarks[i] = 0u;
        m_shallowMark = 1;
    }
    SolverVelocity* const velocities = m_shallowVelocities.getData();
    unsigned int* const marks = m_shallowMarks.getData();
    listShallowStops(marks, m_shallowMark, kNoStopMark);
    ShallowPush* const pushes = m_shallowPushes.getData();
    const unsigned int count = m_shallowPushes.getSize();
    for (unsigned int i = 0; i < count; ++i) {
        const SolverConstraint& record = m_constraints[pushes[i].record];
        velocities[record.ends & kEndIndexMask] = SolverVelocity();
        if (pushes[i].second != kNoRecord)
            velocities[m_secondEnds[pushes[i].second].body()] = SolverVelocity();
    }
    const unsigned int sweeps = kvr::max(m_maximumIterations, 1u);
    for (unsigned int n = 0; n < sweeps; ++n) {
        for (unsigned int i = 0; i < count; ++i) {
            ShallowPush& push = pushes[i];
            const SolverConstraint& record = m_constraints[push.record];
            SolverVelocity& a = velocities[record.ends & kEndIndexMask];
            Lanes terms = record.linearA * a.linear + record.angularA * a.angular;
            SolverVelocity* b = nullptr;
            const SecondEnd* second = nullptr;
            if (push.second != kNoRecord) {
                second = &m_secondEnds[push.second];
                b = &velocities[second->body()];
                terms += second->linear * b->linear + second->angular * b->angular;
            }
            const float wanted = kvr::max(push.impulse + (push.goal - terms.sum()) * record.inverseK(), 0.0f);
            const float change = wanted - push.impulse;
            push.impulse = wanted;
            a.linear += (second ? second->linearResponseA : record.linearResponseA()) * change;
            a.angular += record.angularResponseA * change;
            if (b) {
                b->linear += second->linearResponse * change;
                b->angular += second->angularResponse * change;
            }
        }
    }
    for (unsigned int i = 0; i < count; ++i) {
        const SolverConstraint& record = m_constraints[pushes[i].record];
        const unsigned int ends[2] = {record.ends & kEndIndexMask,
            pushes[i].second != kNoRecord ? m_secondEnds[pushes[i].second].body() : kNoBody};
        for (const unsigned int body : ends) {
            if (body == kNoBody)
                continue;
            SolverVelocity& velocity = velocities[body];
            // Each body moves once, however many of its contacts pushed it.
            if (velocity.linear.getLengthSquared() == 0.0f && velocity.angular.getLengthSquared() == 0.0f)
                continue;
            Frame& frame = m_bodies[body].frame;
            frame.setOrigin(movedToNearest(frame.getOrigin(), Vector(velocity.linear) * dt));
            frame.rotate(Vector(velocity.angular) * dt);
            velocity = SolverVelocity();
        }
    }
}

void KestrionSolver::pushOutOfShallowOverlaps(float dt)
{
    // Sweeps of their own over the rows with such a push, each pushing only, from bodies at rest:
    // what they give the bodies moves them in this step and is then dropped. Of the other
    // overlaps, those on a body that a push moves stop it, pushing only against it.
    if (!m_fetchAhead) {
        pushOutOfSmallWorld(dt);
        return;
    }
    // A large world's push-out, as field after field of bodies set down touching has in its
    // first step, keeps its velocities in the bodies' motions rather than in room of its own,
    // and sweeps block by block.
    if (m_shallowMarks.getSize() < m_bodyCount) {
        // Grown at once to the step's body records, not a body at a time.
        m_shallowMarks.reserve(m_bodyCount);
        while (m_shallowMarks.getSize() < m_bodyCount)
            m_shallowMarks.add(0u);
    }
    // A step's marks are two: its mark on the bodies that a push moves, and the next on the other
    // bodies of the stops. Below them lie the marks of earlier steps, and from `kMotionMark` up
    // the motions of this step's bodies.
    ++m_shallowMark;
    if (m_shallowMark >= kMotionMark - 1) {
        for (unsigned int i = 0; i < m_shallowMarks.getSize(); ++i)
            m_shallowMarks[i] = 0u;
        m_shallowMark = 1;
    }
    const unsigned int stopMark = m_shallowMark + 1;
    unsigned int* const marks = m_shallowMarks.getData();
    // The next step's marks, in either world, start above both.
    const unsigned int pushedMark = m_shallowMark;
    m_shallowMark = stopMark;
    listShallowStops(marks, pushedMark, stopMark);
    const auto secondBody = [this](const ShallowPush& push) {
        return push.second != kNoRecord ? m_secondEnds[push.second].body() : kNoBody;
    };
    // Every body so marked is active and has a motion, whose increments the sweeps have spent:
    // the push-out keeps its velocities in them, rather than in room of its own for every body.
    for (unsigned int i = 0; i < m_motionCount; ++i) {
        unsigned int& mark = marks[m_motions[i].body()];
        if (mark == pushedMark || mark == stopMark)
            mark = kMotionMark | i;
    }
    const auto velocityOf
        = [this, marks](unsigned int body) -> SolverMotion& { return m_motions[marks[body] & ~kMotionMark]; };
    ShallowPush* const pushes = m_shallowPushes.getData();
    const unsigned int count = m_shallowPushes.getSize();
    for (unsigned int i = 0; i < count; ++i) {
        velocityOf(m_constraints[pushes[i].record].ends & kEndIndexMask).startPushOut();
        if (pushes[i].second != kNoRecord)
            velocityOf(secondBody(pushes[i])).startPushOut();
    }

    // The pushes fall into blocks that follow one another and share no body (a cube on the
    // ground is one): a block's sweeps read and write only its own bodies, so each block takes all
    // the sweeps in turn while its records stay in the caches, rather than every sweep walking the
    // whole list. Within a block the pushes of one pair of ends follow one another, and each waits
    // for the velocities that the one before it left: the sweeps carry a run's velocities in
    // registers, and sweep runs that share no body side by side, so that their chains of waits
    // overlap. Every body meets its pushes in the order it did one sweep of the whole list at a
    // time, so the bits are the same.
    struct Run {
        ShallowPush* begin;
        ShallowPush* end;
        ShallowPush* push;
        SolverMotion* a;
        SolverMotion* b;
        Lanes linearA;
        Lanes angularA;
        Lanes linearB;
        Lanes angularB;
    };
    const auto visit = [this](Run& run) {
        ShallowPush& push = *run.push++;
        const SolverConstraint& record = m_constraints[push.record];
        Lanes terms = record.linearA * run.linearA + record.angularA * run.angularA;
        const SecondEnd* second = nullptr;
        if (run.b) {
            second = &m_secondEnds[push.second];
            terms += second->linear * run.linearB + second->angular * run.angularB;
        }
        const float wanted = kvr::max(push.impulse + (push.goal - terms.sum()) * record.inverseK(), 0.0f);
        const float change = wanted - push.impulse;
        push.impulse = wanted;
        run.linearA += (second ? second->linearResponseA : record.linearResponseA()) * change;
        run.angularA += record.angularResponseA * change;
        if (second) {
            run.linearB += second->linearResponse * change;
            run.angularB += second->angularResponse * change;
        }
    };
    // The same for a run with one moving end.
    const auto visitOneEnd = [this](Run& run) {
        ShallowPush& push = *run.push++;
        const SolverConstraint& record = m_constraints[push.record];
        const Lanes terms = record.linearA * run.linearA + record.angularA * run.angularA;
        const float wanted = kvr::max(push.impulse + (push.goal - terms.sum()) * record.inverseK(), 0.0f);
        const float change = wanted - push.impulse;
        push.impulse = wanted;
        run.linearA += record.linearResponseA() * change;
        run.angularA += record.angularResponseA * change;
    };
    // The run that begins at `push`, before `end`: the pushes after it with the same ends.
    const auto runFrom = [&](ShallowPush* push, const ShallowPush* end) {
        const unsigned int a = m_constraints[push->record].ends & kEndIndexMask;
        const unsigned int b = secondBody(*push);
        ShallowPush* after = push + 1;
        while (after < end && (m_constraints[after->record].ends & kEndIndexMask) == a && secondBody(*after) == b)
            ++after;
        SolverMotion* va = &velocityOf(a);
        SolverMotion* vb = b != kNoBody ? &velocityOf(b) : nullptr;
        return Run {push, after, push, va, vb, va->pushLinear(), va->pushAngular(), vb ? vb->pushLinear() : Lanes(),
            vb ? vb->pushAngular() : Lanes()};
    };
    const auto store = [](const Run& run) {
        run.a->pushLinear() = run.linearA;
        run.a->pushAngular() = run.angularA;
        if (run.b) {
            run.b->pushLinear() = run.linearB;
            run.b->pushAngular() = run.angularB;
        }
    };
    const auto apart = [](const Run& one, const Run& two) {
        return one.a != two.a && one.a != two.b && (!one.b || (one.b != two.a && one.b != two.b));
    };
    const unsigned int sweeps = kvr::max(m_maximumIterations, 1u);
    // Every sweep of a block of several runs, two runs that share no body side by side.
    const auto sweepBlock = [&](ShallowPush* begin, ShallowPush* end) {
        // The block's runs, found once for all its sweeps, each side by side with the next when
        // the two share no body and the one before is alone.
        m_shallowRuns.clear();
        for (ShallowPush* next = begin; next < end;) {
            const Run run = runFrom(next, end);
            ShallowRun span {run.begin, run.end, run.a, run.b, false, false};
            if (!m_shallowRuns.isEmpty()) {
                ShallowRun& before = m_shallowRuns.getLast();
                const Run previous {before.begin, before.end, before.begin, before.a, before.b, {}, {}, {}, {}};
                if (!before.withNext && !before.withPrevious && apart(previous, run)) {
                    before.withNext = true;
                    span.withPrevious = true;
                }
            }
            m_shallowRuns.add(span);
            next = run.end;
        }
        const ShallowRun* const spans = m_shallowRuns.getData();
        const unsigned int spanCount = m_shallowRuns.getSize();
        const auto runOf = [](const ShallowRun& span) {
            return Run {span.begin, span.end, span.begin, span.a, span.b, span.a->pushLinear(), span.a->pushAngular(),
                span.b ? span.b->pushLinear() : Lanes(), span.b ? span.b->pushAngular() : Lanes()};
        };
        for (unsigned int n = 0; n < sweeps; ++n) {
            for (unsigned int i = 0; i < spanCount;) {
                Run one = runOf(spans[i]);
                if (spans[i].withNext) {
                    Run two = runOf(spans[i + 1]);
                    while (one.push < one.end && two.push < two.end) {
                        visit(one);
                        visit(two);
                    }
                    while (two.push < two.end)
                        visit(two);
                    store(two);
                    i += 2;
                } else {
                    ++i;
                }
                while (one.push < one.end)
                    visit(one);
                store(one);
            }
        }
    };
    // Every sweep of blocks that are each one run with one moving end, four at a time.
    const auto sweepOneEnd = [&](Run& one) {
        for (unsigned int n = 0; n < sweeps; ++n) {
            for (one.push = one.begin; one.push < one.end;)
                visitOneEnd(one);
        }
        store(one);
    };
    // Runs side by side in lockstep for as many pushes as the shortest has, then each alone.
    constexpr unsigned int kSideBySide = 4;
    const auto sweepSideBySide = [&](Run* runs) {
        std::ptrdiff_t common = runs[0].end - runs[0].begin;
        for (unsigned int j = 1; j < kSideBySide; ++j)
            common = std::min(common, runs[j].end - runs[j].begin);
        for (unsigned int n = 0; n < sweeps; ++n) {
            for (unsigned int j = 0; j < kSideBySide; ++j)
                runs[j].push = runs[j].begin;
            for (std::ptrdiff_t k = 0; k < common; ++k) {
                for (unsigned int j = 0; j < kSideBySide; ++j)
                    visitOneEnd(runs[j]);
            }
            for (unsigned int j = 0; j < kSideBySide; ++j) {
                while (runs[j].push < runs[j].end)
                    visitOneEnd(runs[j]);
            }
        }
        for (unsigned int j = 0; j < kSideBySide; ++j)
            store(runs[j]);
    };
    // Runs of one length swept across: four runs to a SIMD register, a lane for each, and four
    // registers' worth in lockstep, so that the chains of waits of sixteen runs overlap and a push
    // of four runs takes the instructions that one took.
    // Each lane works out what `visitOneEnd` does for its run, the same operations in the same
    // order, so the bits are the same. The records' values are laid out across the lanes once for
    // all the sweeps.
    typedef float Across __attribute__((vector_size(16)));
    constexpr unsigned int kAcrossLanes = 4;
    constexpr unsigned int kAcrossGroups = 4;
    constexpr unsigned int kAcross = kAcrossLanes * kAcrossGroups;
    // Longer runs are swept as above; a cube on a face has four pushes.
    constexpr unsigned int kMostAcross = 8;
    struct AcrossPush {
        Across linear[3];
        Across angular[3];
        Across linearResponse[3];
        Across angularResponse[3];
        Across goal;
        Across inverseK;
        Across impulse;
    };
    const auto sameLength = [](const Run* runs, unsigned int count) {
        const std::ptrdiff_t length = runs[0].end - runs[0].begin;
        for (unsigned int j = 1; j < count; ++j)
            if (runs[j].end - runs[j].begin != length)
                return std::ptrdiff_t(0);
        return length <= std::ptrdiff_t(kMostAcross) ? length : std::ptrdiff_t(0);
    };
    const auto sweepAcross = [&](Run* runs, unsigned int length) {
        AcrossPush lanes[kAcrossGroups][kMostAcross];
        // Per group, the linear and the angular velocity, component by component.
        Across velocity[kAcrossGroups][6];
        for (unsigned int g = 0; g < kAcrossGroups; ++g) {
            for (unsigned int l = 0; l < kAcrossLanes; ++l) {
                const Run& run = runs[g * kAcrossLanes + l];
                const Vector linearVelocity = run.linearA;
                const Vector angularVelocity = run.angularA;
                for (int c = 0; c < 3; ++c) {
                    velocity[g][c][l] = linearVelocity.get(c);
                    velocity[g][3 + c][l] = angularVelocity.get(c);
                }
                for (unsigned int k = 0; k < length; ++k) {
                    const ShallowPush& push = run.begin[k];
                    const SolverConstraint& record = m_constraints[push.record];
                    AcrossPush& across = lanes[g][k];
                    const Vector linear = record.linearA;
                    const Vector angular = record.angularA;
                    const Vector linearResponse = record.linearResponseA();
                    const Vector angularResponse = record.angularResponseA;
                    for (int c = 0; c < 3; ++c) {
                        across.linear[c][l] = linear.get(c);
                        across.angular[c][l] = angular.get(c);
                        across.linearResponse[c][l] = linearResponse.get(c);
                        across.angularResponse[c][l] = angularResponse.get(c);
                    }
                    across.goal[l] = push.goal;
                    across.inverseK[l] = record.inverseK();
                    across.impulse[l] = push.impulse;
                }
            }
        }
        const Across zero = {0.0f, 0.0f, 0.0f, 0.0f};
        for (unsigned int n = 0; n < sweeps; ++n) {
            for (unsigned int k = 0; k < length; ++k) {
                for (unsigned int g = 0; g < kAcrossGroups; ++g) {
                    AcrossPush& push = lanes[g][k];
                    Across* const v = velocity[g];
                    const Across sum = (push.linear[0] * v[0] + push.angular[0] * v[3])
                        + (push.linear[1] * v[1] + push.angular[1] * v[4])
                        + (push.linear[2] * v[2] + push.angular[2] * v[5]);
                    const Across tried = push.impulse + (push.goal - sum) * push.inverseK;
                    // kvr::max(tried, 0) lane by lane: `tried` where tried - 0 >= 0, else 0.
                    const Across wanted = tried - zero >= zero ? tried : zero;
                    const Across change = wanted - push.impulse;
                    push.impulse = wanted;
                    for (int c = 0; c < 3; ++c) {
                        v[c] += push.linearResponse[c] * change;
                        v[3 + c] += push.angularResponse[c] * change;
                    }
                }
            }
        }
        for (unsigned int g = 0; g < kAcrossGroups; ++g) {
            for (unsigned int l = 0; l < kAcrossLanes; ++l) {
                Run& run = runs[g * kAcrossLanes + l];
                for (unsigned int k = 0; k < length; ++k)
                    run.begin[k].impulse = lanes[g][k].impulse[l];
                // The fourth lanes, which no sum reads, keep what they held.
                const Across* const v = velocity[g];
                run.linearA = Lanes(Vector(v[0][l], v[1][l], v[2][l])).withFourth(run.linearA.fourth());
                run.angularA = Lanes(Vector(v[3][l], v[4][l], v[5][l])).withFourth(run.angularA.fourth());
                store(run);
            }
        }
    };
    // The last push of each body: a block ends where no body of its pushes has one further on.
    for (unsigned int i = 0; i < count; ++i) {
        velocityOf(m_constraints[pushes[i].record].ends & kEndIndexMask).setLastPush(i);
        if (pushes[i].second != kNoRecord)
            velocityOf(secondBody(pushes[i])).setLastPush(i);
    }
    Run waiting[kAcross];
    unsigned int waitingCount = 0;
    unsigned int blockStart = 0;
    unsigned int reach = 0;
    for (unsigned int i = 0; i < count; ++i) {
        reach = kvr::max(reach, velocityOf(m_constraints[pushes[i].record].ends & kEndIndexMask).lastPush());
        if (pushes[i].second != kNoRecord)
            reach = kvr::max(reach, velocityOf(secondBody(pushes[i])).lastPush());
        if (reach > i)
            continue;
        ShallowPush* const begin = pushes + blockStart;
        ShallowPush* const end = pushes + i + 1;
        blockStart = i + 1;
        const Run run = runFrom(begin, end);
        if (run.end != end || run.b) {
            sweepBlock(begin, end);
            continue;
        }
        waiting[waitingCount++] = run;
        if (waitingCount == kAcross) {
            if (const std::ptrdiff_t length = sameLength(waiting, kAcross)) {
                sweepAcross(waiting, static_cast<unsigned int>(length));
            } else {
                for (unsigned int j = 0; j < kAcross; j += kSideBySide)
                    sweepSideBySide(waiting + j);
            }
            waitingCount = 0;
        }
    }
    unsigned int swept = 0;
    for (; swept + kSideBySide <= waitingCount; swept += kSideBySide)
        sweepSideBySide(waiting + swept);
    for (unsigned int j = swept; j < waitingCount; ++j)
        sweepOneEnd(waiting[j]);
    FrameTurns turns;
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int ends[2] = {m_constraints[pushes[i].record].ends & kEndIndexMask, secondBody(pushes[i])};
        for (const unsigned int body : ends) {
            if (body == kNoBody)
                continue;
            SolverMotion& velocity = velocityOf(body);
            // Each body moves once, however many of its contacts pushed it.
            if (velocity.pushLinear().getLengthSquared() == 0.0f && velocity.pushAngular().getLengthSquared() == 0.0f)
                continue;
            Frame& frame = m_bodies[body].frame;
            frame.setOrigin(movedToNearest(frame.getOrigin(), Vector(velocity.pushLinear()) * dt));
            turns.add(frame, Vector(velocity.pushAngular()) * dt);
            velocity.startPushOut();
        }
    }
    turns.turnAll();
}

template <KestrionSolver::SweepPart part, bool withRuns> void KestrionSolver::sweep()
{
    const float tolerance = m_tolerance;
    const float negativeTolerance = -m_tolerance;
    const float restVelocity = m_restVelocity;
    // Friction records come in pairs of tangents.
    const bool paired = m_frictionModel == FRICTION_TANGENTS;
    SolverVelocity* const velocities = m_velocities;

    // Moves `impulse` toward the row's goal, which u misses by r, within [lower, upper], and
    // gives the change it made; false when the record is left alone: it lies within its bounds
    // and meets its goal within the tolerance, or could only move further against a bound it
    // sits at.
    const auto relax = [&](float& impulse, float r, float inverseK, float lower, float upper, float& change,
                           float belowGoal, float aboveGoal) {
        if (!(impulse < lower || impulse > upper || (r < belowGoal && impulse > lower)
                || (r > aboveGoal && impulse < upper)))
            return false;
        change = r * inverseK;
        const float wanted = impulse + change;
        if (wanted > upper) {
            change -= wanted - upper;
            impulse = upper;
        } else if (wanted < lower) {
            change -= wanted - lower;
            impulse = lower;
        } else {
            impulse = wanted;
        }
        return true;
    };

    // Adds an impulse change of a record to its ends' velocities.
    const auto push = [](const SolverConstraint& record, const SecondEnd* second, SolverVelocity& a, SolverVelocity* b,
                          float change) {
        a.angular += record.angularResponseA * change;
        if (b) {
            a.linear += second->linearResponseA * change;
            b->linear += second->linearResponse * change;
            b->angular += second->angularResponse * change;
        } else {
            a.linear += record.linearResponseA() * change;
        }
    };

    // The second ends lie in the order of their records, so the sweep walks them alongside: every
    // record with two moving ends has one, so `second` is never null where it is read below (the
    // analyzer cannot see that from this function alone).
    // A record with one moving end, within its own bounds.
    const auto visitOneEnd = [&](const SolverConstraint* record, float* impulse) {
        SolverVelocity& a = velocities[record->ends];
        const Lanes terms = record->linearA * a.linear + record->angularA * a.angular;
        const float u = record->fixedVelocity() + terms.sum();
        float change;
        if (relax(*impulse, record->b - u, record->inverseK(), record->bounds.minimum, record->bounds.maximum, change,
                negativeTolerance, tolerance)) {
            a.linear += record->linearResponseA() * change;
            a.angular += record->angularResponseA * change;
        }
    };

    // A run of records (`kRunsOn`) with the velocities of its two bodies at hand.
    struct CarriedRun {
        const SolverConstraint* record;
        const SecondEnd* second;
        float* impulse;
        SolverVelocity* a;
        SolverVelocity* b;
        Lanes linearA;
        Lanes angularA;
        Lanes linearB;
        Lanes angularB;
    };
    const auto carried = [velocities](const SolverConstraint* record, const SecondEnd* second, float* impulse) {
        SolverVelocity* a = &velocities[record->ends & kEndIndexMask];
        // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): a record with two ends has its second
        SolverVelocity* b = &velocities[second->body()];
        return CarriedRun {record, second, impulse, a, b, a->linear, a->angular, b->linear, b->angular};
    };
    // Visits the run's record at hand and moves on to the next; false when the visited record was
    // its last, with the velocities stored and the run left on that record.
    const auto visitRun = [&](CarriedRun& run) {
        const SolverConstraint* const record = run.record;
        const SecondEnd* const second = run.second;
        Lanes terms = record->linearA * run.linearA + record->angularA * run.angularA;
        terms += second->linear * run.linearB + second->angular * run.angularB;
        const float u = record->fixedVelocity() + terms.sum();
        float change;
        if (relax(*run.impulse, record->b - u, record->inverseK(), record->bounds.minimum, record->bounds.maximum,
                change, negativeTolerance, tolerance)) {
            run.linearA += second->linearResponseA * change;
            run.angularA += record->angularResponseA * change;
            run.linearB += second->linearResponse * change;
            run.angularB += second->angularResponse * change;
        }
        ++run.second;
        if ((record->ends & kRunsOn) == 0) {
            run.a->linear = run.linearA;
            run.a->angular = run.angularA;
            run.b->linear = run.linearB;
            run.b->angular = run.angularB;
            return false;
        }
        const unsigned int bodyB = second->body();
        ++run.record;
        ++run.impulse;
        if (run.second->body() != bodyB) {
            // The row goes on from the last one's body B to another, as the next joint of a chain
            // does: A is let go and B's velocities become the new A's. B is read after A's
            // store, since it may be the body A was.
            run.a->linear = run.linearA;
            run.a->angular = run.angularA;
            run.linearA = run.linearB;
            run.angularA = run.angularB;
            run.a = run.b;
            run.b = &velocities[run.second->body()];
            run.linearB = run.b->linear;
            run.angularB = run.b->angular;
        }
        return true;
    };

    // The runs carried in pairs (`pairRuns`), in the order of their records.
    const unsigned int* nextPair = m_pairedRuns.getData();
    const unsigned int* const pairsEnd = nextPair + (withRuns ? m_pairedRuns.getSize() : 0u);
    const SolverConstraint* pairedAt = nextPair != pairsEnd ? m_constraints + nextPair[0] : nullptr;

    const SecondEnd* second = m_secondEnds;
    float* impulse = m_impulses;
    const SolverConstraint* const end = m_constraints + m_constraintCount;
    for (const SolverConstraint* record = m_constraints; record != end; ++record, ++impulse) {
        const unsigned int ends = record->ends;
        float change;
        if (part != kWholeSweep && ((ends & kNormalDistanceMask) != 0) != (part == kFrictionOnly)) {
            // A record of the other pass; its second end is passed over with it.
            if (ends & kTwoEnds)
                ++second;
            continue;
        }
        if (ends <= kEndIndexMask) {
            // One moving end, within the row's own bounds: contacts with the ground, above all.
            SolverVelocity& a = velocities[ends];
            const Lanes terms = record->linearA * a.linear + record->angularA * a.angular;
            const float u = record->fixedVelocity() + terms.sum();
            if (relax(*impulse, record->b - u, record->inverseK(), record->bounds.minimum, record->bounds.maximum,
                    change, negativeTolerance, tolerance)) {
                a.linear += record->linearResponseA() * change;
                a.angular += record->angularResponseA * change;
            }
            continue;
        }
        if ((ends & kSpecial) == 0) {
            // Two moving ends, within the row's own bounds: joints and contacts between bodies.
            // Without runs in the step, the sweeps are compiled without this visit, which would
            // cost the others a few instructions each.
            if (withRuns && (ends & kRunsOn)) {
                // A joint's rows follow each other on the same two bodies, and a chain's joints on
                // the bodies they share, each row waiting on the velocities that the one before
                // pushed: while the rows run on like that, the velocities stay in registers rather
                // than going through memory from one row to the next.
                if (record != pairedAt) {
                    CarriedRun run = carried(record, second, impulse);
                    while (visitRun(run)) { }
                    record = run.record;
                    second = run.second;
                    impulse = run.impulse;
                    continue;
                }
                // Each row of a run waits on the one before, so a run keeps the processor waiting
                // whatever else it could do; a run paired with the next one that shares no body
                // with it (the next chain's) is carried alongside it, row for row, which gives the
                // same sums, since neither reads what the other writes. The one-ended records
                // between the two touch nothing of the first, and go before both.
                const unsigned int* const pair = nextPair;
                nextPair += kPairWords;
                pairedAt = nextPair != pairsEnd ? m_constraints + nextPair[0] : nullptr;
                const unsigned int firstCount = pair[1] - pair[0];
                const SolverConstraint* between = m_constraints + pair[1];
                float* betweenImpulse = m_impulses + pair[1];
                for (const SolverConstraint* const before = m_constraints + pair[2]; between != before;
                     ++between, ++betweenImpulse)
                    visitOneEnd(between, betweenImpulse);
                CarriedRun first = carried(record, second, impulse);
                CarriedRun next = carried(between, second + firstCount, betweenImpulse);
                bool firstGoesOn = true;
                bool nextGoesOn = true;
                while (firstGoesOn && nextGoesOn) {
                    firstGoesOn = visitRun(first);
                    nextGoesOn = visitRun(next);
                }
                while (firstGoesOn)
                    firstGoesOn = visitRun(first);
                while (nextGoesOn)
                    nextGoesOn = visitRun(next);
                record = next.record;
                second = next.second;
                impulse = next.impulse;
                continue;
            }
            SolverVelocity& a = velocities[ends & kEndIndexMask];
            // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): a record with two ends has its second
            SolverVelocity& b = velocities[second->body()];
            Lanes terms = record->linearA * a.linear + record->angularA * a.angular;
            // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): a record with two ends has its second
            terms += second->linear * b.linear + second->angular * b.angular;
            const float u = record->fixedVelocity() + terms.sum();
            if (relax(*impulse, record->b - u, record->inverseK(), record->bounds.minimum, record->bounds.maximum,
                    change, negativeTolerance, tolerance)) {
                a.linear += second->linearResponseA * change;
                a.angular += record->angularResponseA * change;
                b.linear += second->linearResponse * change;
                b.angular += second->angularResponse * change;
            }
            ++second;
            continue;
        }
        // Friction, a normal that has friction rows or is held, or a record that nothing can move.
        const SecondEnd* const own = ends & kTwoEnds ? second++ : nullptr;
        // A held contact was visited before the walk (`visitHeld`).
        if (record->inverseK() == 0.0f || (ends & kRunsOn))
            continue;
        SolverVelocity& a = velocities[ends & kEndIndexMask];
        Lanes terms = record->linearA * a.linear + record->angularA * a.angular;
        SolverVelocity* b = nullptr;
        if (own) {
            b = &velocities[own->body()];
            terms += own->linear * b->linear + own->angular * b->angular;
        }
        const float u = record->fixedVelocity() + terms.sum();
        const unsigned int distance = (ends & kNormalDistanceMask) >> kNormalDistanceShift;
        if (distance == 0) {
            // A contact's normal with friction records after it, held without the tolerance as
            // they are (the records that nothing can move were passed over above).
            if (relax(*impulse, record->b - u, record->inverseK(), record->bounds.minimum, record->bounds.maximum,
                    change, 0.0f, 0.0f))
                push(*record, own, a, b, change);
            continue;
        }
        // A friction record: bounded by the normal impulse found so far in this step, and held
        // to its goal without the tolerance, since nothing would ever take back the sliding
        // that the tolerance let through.
        if (!paired) {
            const float mu
                = std::fabs(u) <= restVelocity ? record->friction.staticFriction : record->friction.dynamicFriction;
            const float bound = mu * *(impulse - distance);
            if (relax(*impulse, record->b - u, record->inverseK(), -bound, bound, change, 0.0f, 0.0f))
                push(*record, own, a, b, change);
            continue;
        }
        // Two tangents are solved together at the second, and their sum is kept within the
        // cone, so that the friction is the same whichever way the contact slides.
        if (distance == 1)
            continue;
        const SolverConstraint& firstRecord = record[-1];
        const SecondEnd* const firstOwn = own ? own - 1 : nullptr;
        Lanes firstTerms = firstRecord.linearA * a.linear + firstRecord.angularA * a.angular;
        if (firstOwn)
            firstTerms += firstOwn->linear * b->linear + firstOwn->angular * b->angular;
        const float firstU = firstRecord.fixedVelocity() + firstTerms.sum();
        const float slip = std::sqrt(firstU * firstU + u * u);
        const float mu = slip <= restVelocity ? record->friction.staticFriction : record->friction.dynamicFriction;
        const float bound = mu * kvr::max(*(impulse - distance), 0.0f);
        float& first = *(impulse - 1);
        float wantedFirst = first + (firstRecord.b - firstU) * firstRecord.inverseK();
        float wantedSecond = *impulse + (record->b - u) * record->inverseK();
        const float squared = wantedFirst * wantedFirst + wantedSecond * wantedSecond;
        if (squared > bound * bound) {
            const float scale = bound > 0.0f ? bound / std::sqrt(squared) : 0.0f;
            wantedFirst *= scale;
            wantedSecond *= scale;
        }
        push(firstRecord, firstOwn, a, b, wantedFirst - first);
        push(*record, own, a, b, wantedSecond - *impulse);
        first = wantedFirst;
        *impulse = wantedSecond;
    }
}

float KestrionSolver::supportVelocity(const Support& support) const
{
    const SolverConstraint& record = m_constraints[support.record];
    const SolverVelocity& a = m_velocities[record.ends & kEndIndexMask];
    Lanes terms = record.linearA * a.linear + record.angularA * a.angular;
    if (support.second != kNoRecord) {
        const SecondEnd& second = m_secondEnds[support.second];
        const SolverVelocity& b = m_velocities[second.body()];
        terms += second.linear * b.linear + second.angular * b.angular;
    }
    return record.fixedVelocity() + terms.sum();
}

void KestrionSolver::visitHeld(const HeldEnd& hold)
{
    // A contact held on its supports moves its impulse and theirs together, by the change that
    // best meets all their goals at once, within every bound.
    const SolverConstraint& record = m_constraints[hold.record];
    const SecondEnd& own = m_secondEnds[hold.second];
    float* const impulses = m_impulses;
    SolverVelocity* const velocities = m_velocities;
    SolverVelocity& a = velocities[record.ends & kEndIndexMask];
    SolverVelocity& b = velocities[own.body()];
    const auto velocity = [&] {
        Lanes terms = record.linearA * a.linear + record.angularA * a.angular;
        terms += own.linear * b.linear + own.angular * b.angular;
        return record.fixedVelocity() + terms.sum();
    };
    const float bound = hold.exact ? 0.0f : m_tolerance;
    const float r = record.b - velocity();
    const float lower = record.bounds.minimum;
    const float upper = record.bounds.maximum;
    float& value = impulses[hold.record];
    if (!(value < lower || value > upper || (r < -bound && value > lower) || (r > bound && value < upper)))
        return;
    const Support* const supports = m_supports.getData() + hold.firstSupport;
    const unsigned int supportCount = hold.supportCount;
    float residual = r;
    for (unsigned int k = 0; k < supportCount; ++k)
        residual += supports[k].share * (m_constraints[supports[k].record].b - supportVelocity(supports[k]));
    float step = kvr::min(kvr::max(value + residual * hold.inverseK, lower), upper) - value;
    bool cut = false;
    for (unsigned int k = 0; k < supportCount; ++k) {
        const Support& support = supports[k];
        const SolverConstraint& row = m_constraints[support.record];
        const float taken = impulses[support.record] + support.share * step;
        const float limit = kvr::min(kvr::max(taken, row.bounds.minimum), row.bounds.maximum);
        if (limit != taken) {
            step = (limit - impulses[support.record]) / support.share;
            cut = true;
        }
    }
    value += step;
    for (unsigned int k = 0; k < supportCount; ++k) {
        const Support& support = supports[k];
        const SolverConstraint& row = m_constraints[support.record];
        impulses[support.record] = kvr::min(
            kvr::max(impulses[support.record] + support.share * step, row.bounds.minimum), row.bounds.maximum);
    }
    const HeldPush* const pushes = m_heldPushes.getData() + hold.firstPush;
    for (unsigned int k = 0; k < hold.pushCount; ++k) {
        velocities[pushes[k].body].linear += pushes[k].linear * step;
        velocities[pushes[k].body].angular += pushes[k].angular * step;
    }
    if (!cut)
        return;
    // A support let go: what is left of the goal is met as on any contact.
    const float left = record.b - velocity();
    if (!(value < lower || value > upper || (left < -bound && value > lower) || (left > bound && value < upper)))
        return;
    const float wanted = kvr::min(kvr::max(value + left * record.inverseK(), lower), upper);
    const float change = wanted - value;
    value = wanted;
    a.linear += own.linearResponseA * change;
    a.angular += record.angularResponseA * change;
    b.linear += own.linearResponse * change;
    b.angular += own.angularResponse * change;
}

void KestrionSolver::accelerate()
{
    const float slackSquared = m_slackSquared;
    for (unsigned int i = 0; i < m_motionCount; ++i) {
        const SolverMotion& motion = m_motions[i];
        SolverVelocity& velocity = m_velocities[motion.body()];
        velocity.linear += motion.linearIncrement;
        velocity.angular += motion.angularIncrement;
        if (!withinSlack(velocity.angular, motion.boundedAngularVelocity, slackSquared))
            clampToBounds(m_bodies[motion.body()], velocity);
    }
}

void KestrionSolver::clampRotation(const SolverBody& record, SolverVelocity& velocity) const
{
    if (!withinSlack(velocity.angular, record.boundedAngularVelocity, m_slackSquared))
        clampToBounds(record, velocity);
}

void KestrionSolver::clampToBounds(const SolverBody& record, SolverVelocity& velocity) const
{
    const Vector local = record.frame.transformToLocal(Vector(velocity.angular));
    Vector lower;
    Vector upper;
    angularBounds(record, lower, upper);
    const Vector clamped(clampComponent(local.getX(), lower.getX(), upper.getX()),
        clampComponent(local.getY(), lower.getY(), upper.getY()),
        clampComponent(local.getZ(), lower.getZ(), upper.getZ()));
    velocity.angular = record.frame.transformToParent(clamped);
}

// --- Write-back ------------------------------------------------------------------------------

void KestrionSolver::applySolution(const Array<RBConstraint*>* rows)
{
    const bool fetchAhead = m_fetchAhead;
    for (unsigned int i = 0; i < m_bodyCount; ++i) {
        SolverBody& record = m_bodies[i];
        RigidBody* body = record.body;
        if (fetchAhead && i + kFetchAhead < m_bodyCount)
            fetchSoon(m_bodies[i + kFetchAhead].body, sizeof(RigidBody));
        // The next step's fast friction starts from records unread and without shares; they are
        // marked so here, where their line is read anyway, rather than in a pass of their own.
        record.fastFriction = kUnread;
        record.fastFrictionShares = 0;
        if (record.state == kActive) {
            body->setAcceleration(0.0f, 0.0f, 0.0f, false);
            body->setAngularAcceleration(0.0f, 0.0f, 0.0f, false);
            body->setVelocity(m_velocities[i].linear, false);
            body->setAngularVelocity(m_velocities[i].angular, false);
            body->setFrameInternal(record.frame);
        }
        body->setSolverData(unflaggedWord(body->getSolverData()));
    }
    // The next step's fast friction counts its shares from this step's impulses and records,
    // which nothing changes before then. A large world counts them here, while the body records
    // it has just walked are still in the caches; at the next step's start they would come from
    // memory again, since the detectors and the rest of the step have pushed them out.
    m_sharesCounted = false;
    if (fetchAhead && m_frictionModel == FRICTION_FAST) {
        countFastFrictionShares();
        m_sharesCounted = true;
    }
    // The rows are walked as they were given, each finding its record through its word, rather
    // than the records' sources, which a large world's write-back would stream through for no
    // more than each row's address. A row given twice ends with its last record's impulse.
    // Only a step that made friction records has friction to write back: under the fast friction
    // those are the rows of landings alone.
    const bool frictionRows = m_frictionRecords;
    RBConstraint* const* const rowList = rows->getData();
    const unsigned int rowCount = rows->getSize();
    for (unsigned int i = 0; i < rowCount; ++i) {
        if (fetchAhead && i + kWriteBackAhead < rowCount)
            platform::fetchBytes(rowList[i + kWriteBackAhead], kRowWrittenFrom, kRowWrittenTo);
        RBConstraint* row = rowList[i];
        const std::uintptr_t word = wordOf(row->getSolverData());
        // A row without a record of this step, or one met already.
        if (!(word & kInStepFlag))
            continue;
        const unsigned int index = static_cast<unsigned int>((word & kIndexMask) - 1);
        // An impulse of exactly 0 says nothing was found, not that nothing is needed: the row
        // keeps what it had, and its next warm start.
        if (m_impulses[index] != 0.0f) {
            row->setMagnitude(m_impulses[index]);
            // A contact that ends at 0 keeps its magnitude, and with it what that stopped.
            if ((m_sources[index].type & kContactNormal) == kContactNormal) {
                RBContactConstraint* contact = static_cast<RBContactConstraint*>(row);
                contact->setStoppedImpact(contact->closesAsImpact());
            }
        }
        if (frictionRows && m_sources[index].type == kContactNormal)
            writeFriction(index);
        row->setSolverData(unflaggedWord(row->getSolverData()));
    }
}

void KestrionSolver::writeFriction(unsigned int normalIndex) const
{
    // The friction records follow their contact's normal record. Two tangents report their sum,
    // so the contact tells the impulse it was really given.
    Vector total;
    Vector lastAxis;
    float lastImpulse = 0.0f;
    unsigned int found = 0;
    for (unsigned int i = normalIndex + 1; i < m_constraintCount && m_sources[i].type == kContactFriction; ++i) {
        if (m_impulses[i] == 0.0f)
            continue;
        lastAxis = m_sources[i].axis;
        lastImpulse = m_impulses[i];
        total += lastAxis.normalize() * lastImpulse;
        ++found;
    }
    if (found == 0)
        return;
    RBContactConstraint* row = static_cast<RBContactConstraint*>(m_sources[normalIndex].row());
    if (found == 1) {
        row->setFrictionMagnitude(lastImpulse);
        row->setFrictionDirection(Direction(lastAxis, false));
    } else {
        const Direction direction(total, false);
        row->setFrictionMagnitude(direction.getOriginalLength());
        row->setFrictionDirection(direction);
    }
}

// --- Fast friction ---------------------------------------------------------------------------

Vector KestrionSolver::keptSurfaceVelocity(unsigned int index) const
{
    // Kept in the order of their records.
    const SurfaceVelocity* const kept = m_surfaceVelocities.getData();
    const unsigned int low = firstNotBelow(kept, 0u, m_surfaceVelocities.getSize(), index);
    return low < m_surfaceVelocities.getSize() && kept[low].index == index ? Vector(kept[low].velocity) : Vector();
}

inline unsigned int KestrionSolver::patchEnd(unsigned int first) const
{
    // The records after `first` of the same two bodies whose normals agree with its own.
    const ConstraintSource& lead = m_sources[first];
    unsigned int end = first + 1;
    if (lead.type != kContactNormal)
        return end;
    for (; end < m_constraintCount; ++end) {
        const ConstraintSource& next = m_sources[end];
        if (next.body1 != lead.body1 || next.body2 != lead.body2 || next.type != kContactNormal
            || next.axis.dot(lead.axis) < kPatchNormalAgreement)
            break;
    }
    return end;
}

void KestrionSolver::applyFastFriction()
{
    // The records are the previous step's, and their bodies may have been moved since: a body is
    // read again when a contact first needs it, and written only when the pass pushed it, so
    // that resting contacts, which give no impulse, cost no visit to their bodies.
    // Every body record of the last step is marked unread and without shares: the write-back
    // left them so (`applySolution`), so that this pass need not stream through them first.
    m_fastFrictionImpulses.clear();
    m_fastFrictionLandings.clear();
    if (m_fastFrictionImpulses.getCapacity() < m_constraintCount
        || m_fastFrictionLandings.getCapacity() < m_constraintCount) {
        // Grown as the records are, in one step, with the old block given back first rather
        // than held beside the new one while the array fills.
        const unsigned int room = roomFor(m_constraintCount, m_fastFrictionImpulses.getCapacity());
        m_fastFrictionImpulses.compact();
        m_fastFrictionImpulses.reserve(room);
        m_fastFrictionLandings.compact();
        m_fastFrictionLandings.reserve(room);
    }
    // A large world marks the bodies it pushes by record, all clear to begin with.
    m_pushedMask.clear();
    if (m_fetchAhead) {
        const unsigned int words = (m_bodyCount + 63) / 64;
        if (m_pushedMask.getCapacity() < words)
            m_pushedMask.reserve(words);
        for (unsigned int w = 0; w < words; ++w)
            m_pushedMask.add(0ull);
    }
    // A contact within an epsilon of where shapes come to rest touches: its row closes a gap of at
    // most half the epsilon in the step.
    RigidBodyModule* module = getRigidBodyModule();
    m_touchingSpeed = module && m_stepTime > 0.0f ? -0.5f * module->getCollisionEpsilon() / m_stepTime : 0.0f;
    const bool fetchAhead = m_fetchAhead;
    // Without a contact among them, as in a step of joints alone, the records carry no friction and
    // start no patch: their entries only keep the arrays in step with them. Where there are
    // contacts the search stops at the first, having passed only records that cost more below.
    bool contacts = false;
    for (unsigned int i = 0; i < m_constraintCount && !contacts; ++i)
        contacts = m_sources[i].type == kContactNormal;
    if (!contacts) {
        for (unsigned int i = 0; i < m_constraintCount; ++i) {
            m_sources[i].friction = PackedVector();
            m_fastFrictionImpulses.add(Vector());
            m_fastFrictionLandings.add(false);
        }
    }
    if (contacts && !m_sharesCounted)
        countFastFrictionShares();
    m_sharesCounted = false;
    // Records before this index are stopped one by one, though they lie in a patch.
    unsigned int alone = 0;
    for (unsigned int i = contacts ? 0 : m_constraintCount; i < m_constraintCount; ++i) {
        if (fetchAhead && i + kFetchAhead < m_constraintCount) {
            // The body records of the contacts further on first, since the bodies are found through
            // them: they lie in the order of the bodies, not of the rows.
            if (i + 2 * kFetchAhead < m_constraintCount) {
                const ConstraintSource& further = m_sources[i + 2 * kFetchAhead];
                fetchSoon(&m_bodies[further.body1], sizeof(SolverBody));
                fetchSoon(&m_bodies[further.body2], sizeof(SolverBody));
            }
            const ConstraintSource& ahead = m_sources[i + kFetchAhead];
            fetchVelocities(m_bodies[ahead.body1].body);
            fetchVelocities(m_bodies[ahead.body2].body);
        }
        // The contacts of a pair of bodies along one normal, which a detector hands over
        // together, are stopped together as one patch.
        if (i >= alone && i + 1 < m_constraintCount && m_sources[i + 1].body2 == m_sources[i].body2) {
            const unsigned int end = patchEnd(i);
            if (end - i >= kPatchPoints) {
                if (stopPatch(i, end)) {
                    i = end - 1;
                    continue;
                }
                alone = end;
            }
        }
        const float normalImpulse = m_impulses[i];
        ConstraintSource& source = m_sources[i];
        SolverBody& one = m_bodies[source.body1];
        SolverBody& two = m_bodies[source.body2];
        SolverVelocity& velocity1 = m_velocities[source.body1];
        SolverVelocity& velocity2 = m_velocities[source.body2];
        // What the contact is given in the coming step in all, and what of it its set-up gives.
        Lanes impulse;
        Lanes carried;
        // A landing had its friction row, and has another in the coming step, which starts from
        // what the landing's gave.
        const bool landed = i + 1 < m_constraintCount && m_sources[i + 1].type == kContactFriction && !source.carries;
        if (source.type == kContactNormal && normalImpulse != 0.0f && one.body && two.body && !landed) {
            // A contact at rest keeps the friction it was given, within its cone; what one that
            // slides carries on is worked out with its stop. The step after a landing gave its
            // friction by a row, which held the steady load alone.
            const bool held = i + 1 < m_constraintCount && m_sources[i + 1].type == kContactFriction;
            const Lanes friction = held ? m_sources[i + 1].lanes(m_sources[i + 1].axis) * m_impulses[i + 1]
                                        : source.lanes(source.friction);
            const float restingBound = source.staticFriction * normalImpulse;
            bool stopped = false;
            readAgain(one, velocity1);
            readAgain(two, velocity2);
            // The impulse that stops the contact sliding, within its friction cone.
            const Lanes normal = source.lanes(source.axis);
            const Lanes arm1 = source.lanes(source.arm1);
            const Lanes arm2 = source.lanes(source.arm2);
            const Lanes relative = velocity1.linear + velocity1.angular.cross(arm1) - velocity2.linear
                - velocity2.angular.cross(arm2)
                + (KVR_UNLIKELY(source.moves) ? Lanes(keptSurfaceVelocity(i)) : Lanes());
            Lanes tangent = relative - normal * normal.dot(relative);
            const float speed = kvr::sqrt(tangent.getLengthSquared());
            if (speed > kSlidingThreshold) {
                tangent = tangent * (1.0f / speed);
                // The change of the sliding speed per unit impulse along the tangent.
                const float denominator = slidingResponse(one, arm1, two, arm2, tangent);
                if (denominator > 0.0f) {
                    const float mu = speed <= m_restVelocity ? source.staticFriction : source.dynamicFriction;
                    const float bound = mu * normalImpulse;
                    // The impulse that stops the sliding, added to what the contact was given at
                    // set-up. Sliding that grew under that friction shows that it fell short of
                    // the steady load by about as much, so the next step's set-up carries the
                    // friction raised by it, and this pass gives the stop on top. Sliding from
                    // before the contact began is only stopped. What the contact gets in all,
                    // in this step and in every later one, stays within its cone.
                    const Lanes stopping = tangent * (speed / denominator);
                    carried
                        = source.carries ? withinCone(friction + stopping, bound) : withinCone(friction, restingBound);
                    impulse = withinCone(friction + stopping * (source.carries ? 2.0f : 1.0f), bound);
                    pushApart(one, velocity1, arm1, two, velocity2, arm2, impulse - carried);
                    one.fastFriction = two.fastFriction = kPushed;
                    notePushed(source.body1, source.body2);
                    stopped = true;
                }
            }
            if (!stopped) {
                carried = withinCone(friction, restingBound);
                impulse = carried;
            }
        }
        // The friction carried has been read: the record keeps the one carried on.
        source.friction = Vector(carried);
        m_fastFrictionImpulses.add(Vector(impulse));
        // A landing's friction record is marked, so that the next set-up holds it again.
        m_fastFrictionLandings.add(source.type == kContactFriction && !source.carries);
    }
    writePushedBodies();
}

inline void KestrionSolver::notePushed(unsigned int body1, unsigned int body2)
{
    if (!m_fetchAhead)
        return;
    unsigned long long* const mask = m_pushedMask.getData();
    mask[body1 / 64] |= 1ull << (body1 % 64);
    mask[body2 / 64] |= 1ull << (body2 % 64);
}

void KestrionSolver::writePushedBodies()
{
    const bool fetchAhead = m_fetchAhead;
    const auto write = [&](unsigned int i) {
        SolverBody& record = m_bodies[i];
        if (record.fastFriction != kPushed || record.state == kFixed)
            return;
        // A body that slept last step had no bounds made; it is not clamped.
        SolverVelocity& velocity = m_velocities[i];
        if (record.state == kActive)
            clampRotation(record, velocity);
        record.body->setVelocity(velocity.linear, false);
        record.body->setAngularVelocity(velocity.angular, false);
    };
    if (fetchAhead) {
        // A large world's records of the last step do not stay in the caches: the pushed ones are
        // found from the mask, in the order of the records, and only their records and bodies
        // are read.
        m_pushedBodies.clear();
        if (m_pushedBodies.getCapacity() < m_bodyCount)
            m_pushedBodies.reserve(roomFor(m_bodyCount, m_pushedBodies.getCapacity()));
        const unsigned long long* const mask = m_pushedMask.getData();
        for (unsigned int w = 0; w < m_pushedMask.getSize(); ++w) {
            for (unsigned long long bits = mask[w], i = 64ull * w; bits != 0; bits >>= 1, ++i) {
                if (bits & 1ull)
                    m_pushedBodies.add(static_cast<unsigned int>(i));
            }
        }
        const unsigned int* const pushed = m_pushedBodies.getData();
        const unsigned int count = m_pushedBodies.getSize();
        for (unsigned int k = 0; k < count; ++k) {
            // The records first, since the bodies are found through them.
            if (k + 2 * kFetchAhead < count)
                fetchSoon(&m_bodies[pushed[k + 2 * kFetchAhead]], sizeof(SolverBody));
            if (k + kFetchAhead < count)
                fetchSoon(m_bodies[pushed[k + kFetchAhead]].body, sizeof(RigidBody));
            write(pushed[k]);
        }
        return;
    }
    for (unsigned int i = 0; i < m_bodyCount; ++i)
        write(i);
}

void KestrionSolver::countFastFrictionShares()
{
    // A body that carries several patches, such as a cube with four cubes resting on it and the
    // ground below, is stopped by each of them in turn, and each stop, found as if the others
    // held still, overshoots what the others do through the body; the friction carried on from
    // the stops then grows from step to step, and a cube's spin about the vertical changed sign
    // every step until it reached the rotation clamp. Each patch therefore finds its stop as if it
    // had a share of each body's mass and inertia, divided by the number of bodies with which the
    // body has contacts that give it friction. Since n pushes on one body together move it with
    // at most n times the energy of the pushes one by one, the patches' blocks so made outweigh
    // the whole system of stops, and the patches' stops together never overshoot (two patches of
    // one pair, along different normals, share one count; a contact alone keeps its own stop).
    // Contacts that carried no load give no friction and take no share.
    constexpr unsigned int kMostShares = 0xFFFFu;
    const auto count = [&](unsigned int body) {
        SolverBody& record = m_bodies[body];
        if (record.state != kFixed && record.fastFrictionShares < kMostShares)
            ++record.fastFrictionShares;
    };
    // The contacts of a pair of bodies lie together, with the friction records of landings among
    // them; each pair that carried a load counts once on each of its bodies. The set-up noted the
    // pairs' runs of records: without friction records every record of a run is a contact normal,
    // so a run's impulses and its first record's bodies are all that is read.
    if (!m_frictionRecords) {
        for (const PairContacts& pair : m_pairContacts) {
            bool loaded = false;
            for (unsigned int i = pair.first; i < pair.end && !loaded; ++i)
                loaded = m_impulses[i] != 0.0f;
            if (loaded) {
                count(pair.body1);
                count(pair.body2);
            }
        }
        return;
    }
    for (unsigned int i = 0; i < m_constraintCount; ++i) {
        const ConstraintSource& source = m_sources[i];
        if (source.type != kContactNormal)
            continue;
        bool loaded = m_impulses[i] != 0.0f;
        unsigned int next = i + 1;
        for (; next < m_constraintCount; ++next) {
            const ConstraintSource& other = m_sources[next];
            if (other.type == kContactFriction)
                continue;
            if (other.type != kContactNormal || other.body1 != source.body1 || other.body2 != source.body2)
                break;
            loaded = loaded || m_impulses[next] != 0.0f;
        }
        if (loaded) {
            count(source.body1);
            count(source.body2);
        }
        i = next - 1;
    }
}

bool KestrionSolver::stopPatch(unsigned int first, unsigned int end)
{
    // The points where a face lies on a face share its load as the normal rows please: they may
    // put it on two corners across each other, and on the other two the next step. A cone for
    // each point would then hold only what its corner happens to carry, and the friction carried
    // for a corner would be cut when the load moves on. The patch is bounded as a whole, by the
    // friction times its whole load, and stopped as a whole at its centre, so that where the
    // load lies, and which row stands for which corner, does not matter.
    const ConstraintSource& lead = m_sources[first];
    SolverBody& one = m_bodies[lead.body1];
    SolverBody& two = m_bodies[lead.body2];
    if (!one.body || !two.body)
        return false;
    // A point that carried no load in the last step still belongs to the patch while it touches.
    const float touching = m_touchingSpeed;
    const auto inPatch = [&](unsigned int k) { return m_impulses[k] > 0.0f || m_constraints[k].b >= touching; };
    // The sums and the centre are worked out four lanes wide: each lane takes the same products
    // and sums, in the same order, as a vector's components would.
    const Lanes normal = lead.lanes(lead.axis);

    // The points' places and the friction they carry, summed, with the twist that friction holds
    // about the normal through body 1's origin, and their spread about that normal: the two become
    // the twist and the spread about the patch's centre below.
    unsigned int points = 0;
    float load = 0.0f;
    bool carries = false;
    Lanes arms1;
    Lanes arms2;
    Lanes surfaces;
    Lanes carriedForce;
    float carriedMoment = 0.0f;
    float spread = 0.0f;
    for (unsigned int k = first; k < end; ++k) {
        if (!inPatch(k))
            continue;
        const ConstraintSource& source = m_sources[k];
        ++points;
        load += m_impulses[k];
        carries = carries || source.carries;
        const Lanes arm = source.lanes(source.arm1);
        arms1 += arm;
        arms2 += source.lanes(source.arm2);
        surfaces += KVR_UNLIKELY(source.moves) ? Lanes(keptSurfaceVelocity(k)) : Lanes();
        const Lanes friction = source.lanes(source.friction);
        carriedForce += friction;
        carriedMoment += normal.dot(arm.cross(friction));
        const float height = normal.dot(arm);
        spread += arm.getLengthSquared() - height * height;
    }
    if (points < kPatchPoints || !(load > 0.0f))
        return false;
    SolverVelocity& velocity1 = m_velocities[lead.body1];
    SolverVelocity& velocity2 = m_velocities[lead.body2];
    const float share = 1.0f / static_cast<float>(points);
    const Lanes centre1 = arms1 * share;
    const Lanes centre2 = arms2 * share;
    // How fast the patch parted as the last step began, before the records are read again.
    const float partingBefore
        = normal.dot(two.lanes(two.startVelocity) + two.lanes(two.startAngularVelocity).cross(centre2)
            - one.lanes(one.startVelocity) - one.lanes(one.startAngularVelocity).cross(centre1));
    readAgain(one, velocity1);
    readAgain(two, velocity2);
    const Lanes linear1 = velocity1.linear;
    const Lanes angular1 = velocity1.angular;
    const Lanes linear2 = velocity2.linear;
    const Lanes angular2 = velocity2.angular;
    const float height = normal.dot(centre1);
    spread -= static_cast<float>(points) * (centre1.getLengthSquared() - height * height);
    // Points that all coincide hold no twist.
    if (!(spread > 0.0f))
        spread = 0.0f;
    const bool twists = spread > 0.0f;
    // The bodies' sliding at the centre, which is the mean of the points' sliding, and their spin
    // about the normal.
    const Lanes relative = linear1 + angular1.cross(centre1) - linear2 - angular2.cross(centre2);
    Lanes sliding = relative + surfaces * share;
    sliding = sliding - normal * normal.dot(sliding);
    const float spin = twists ? normal.dot(angular1 - angular2) : 0.0f;
    // The twist carried, about the centre.
    const float carriedTwist = twists ? carriedMoment - normal.dot(centre1.cross(carriedForce)) : 0.0f;

    // The rows push shapes that touch out to their resting gap at the error reduction times what
    // is left of it. As the shapes part, their goal falls by the error reduction times how far
    // they parted in the step, and the accelerations take that much of the parting speed back
    // while the rows, still touching, need not give it: their impulse falls short of what holds
    // the bodies together by as much, and a cone of that impulse alone let a cube set down
    // touching a slope slide 2 to 3 cm as it rose to its gap. The cone counts the load with that
    // share given back, for parting no faster than the push to the resting gap; a deeper
    // overlap's push is the solver's own correction and adds nothing to the friction.
    if (partingBefore > 0.0f) {
        const float takenBack = kvr::min(m_errorReduction * m_stepTime * kvr::min(partingBefore, m_restingPush),
            partingBefore + normal.dot(relative));
        float inverseMass = 0.0f;
        if (one.state != kFixed)
            inverseMass += one.inverseMass();
        if (two.state != kFixed)
            inverseMass += two.inverseMass();
        if (takenBack > 0.0f && inverseMass > 0.0f)
            load += takenBack / inverseMass;
    }

    // The twist is held by the friction acting at the points' root-mean-square distance from the
    // centre, which is where the spin is measured as a speed. The patch's slide and twist are one
    // impulse of three parts, bounded together: the force and the twist divided by that reach
    // make a vector no longer than the friction times the load, so that a patch twisted to its
    // limit holds no slide, and the reverse.
    const float reach = std::sqrt(spread * share);
    const float spinSpeed = spin * reach;
    const float speed = kvr::sqrt(sliding.getLengthSquared() + spinSpeed * spinSpeed);
    const float mu = speed <= m_restVelocity ? lead.staticFriction : lead.dynamicFriction;
    const float bound = mu * load;
    const PatchImpulse carried {carriedForce, twists ? carriedTwist / reach : 0.0f};
    // The impulse that stops the sliding at the centre and the spin about the normal together.
    PatchImpulse stopping;
    if (speed > kSlidingThreshold)
        stopping = stopSlideAndTwist(one, centre1, two, centre2, normal, sliding, spin, twists ? reach : 0.0f);
    // As for a contact alone: sliding and twisting that grew under the friction carried raise it,
    // the stop comes on top, and all stays within the patch's cone; sliding from before the
    // contact began is only stopped. A steady twist, such as the corner of a cube resting across
    // several puts on each cube below, is carried as a steady slide is.
    PatchImpulse carriedOn;
    PatchImpulse given;
    if (carries) {
        carriedOn = (carried + stopping).withinCone(bound);
        given = (carried + stopping * 2.0f).withinCone(bound);
    } else {
        given = stopping.withinCone(bound);
    }
    const float twistGiven = given.twist * reach;
    const float twistCarriedOn = carriedOn.twist * reach;

    // The stop is pushed now, at the centre; the set-up pushes what is carried, point by point.
    const Lanes push = given.force - carriedOn.force;
    const float twistPush = twistGiven - twistCarriedOn;
    if (push.getLengthSquared() > 0.0f || twistPush != 0.0f) {
        const Lanes twist = normal * twistPush;
        if (one.state != kFixed) {
            velocity1.linear -= push * one.inverseMass();
            velocity1.angular -= transformed(one.inverseWorldInertia, centre1.cross(push) + twist);
        }
        if (two.state != kFixed) {
            velocity2.linear += push * two.inverseMass();
            velocity2.angular += transformed(two.inverseWorldInertia, centre2.cross(push) + twist);
        }
        one.fastFriction = two.fastFriction = kPushed;
        notePushed(lead.body1, lead.body2);
    }
    // Each point's share: the force in equal parts, the twist by the point's distance from the
    // centre, so that the shares add up to the patch's force and twist.
    const Lanes carriedShare = carriedOn.force * share;
    const Lanes givenShare = given.force * share;
    const float carriedTwistShare = twists ? twistCarriedOn / spread : 0.0f;
    const float givenTwistShare = twists ? twistGiven / spread : 0.0f;
    for (unsigned int k = first; k < end; ++k) {
        ConstraintSource& source = m_sources[k];
        if (!inPatch(k)) {
            source.friction = PackedVector();
            m_fastFrictionImpulses.add(PackedImpulse());
            continue;
        }
        const Lanes across = normal.cross(source.lanes(source.arm1) - centre1);
        source.friction = Vector(carriedShare + across * carriedTwistShare);
        m_fastFrictionImpulses.add(Vector(givenShare + across * givenTwistShare));
    }
    for (unsigned int k = first; k < end; ++k)
        m_fastFrictionLandings.add(false);
    return true;
}

void KestrionSolver::readAgain(SolverBody& record, SolverVelocity& velocity) const
{
    if (record.fastFriction != kUnread)
        return;
    record.fastFriction = kRead;
    velocity.linear = record.body->getVelocity();
    velocity.angular = record.body->getAngularVelocity();
    if (record.state == kActive)
        computeAngularBounds(record, velocity);
}

template <bool duringSetUp> void KestrionSolver::reportFastFriction(RBContactConstraint* contact)
{
    // A row new in this step has nothing to report yet. In the set-up, a row given again after its
    // own set-up has been reported to.
    const std::uintptr_t word = wordOf(contact->getSolverData());
    if ((word & kIndexMask) == 0 || (duringSetUp && (word & kInStepFlag)))
        return;
    // A row that sat out the last step reports no friction rather than another contact's.
    const unsigned int last = duringSetUp ? ownRecordInSetUp(contact, word) : lastFastFrictionRecord(contact, word);
    if (last == kNoRecord) {
        contact->setFrictionDirection(Direction());
        contact->setFrictionMagnitude(0.0f);
        // Its set-up, which no longer has the last step's records to tell, will not carry
        // another contact's friction.
        contact->setSolverData(nullptr);
        return;
    }
    // A landing, which the pass gave nothing, keeps the friction that its row gave, for its next
    // row to start from.
    const Vector& impulse = m_fastFrictionImpulses[last];
    if (heldLanding(last) && impulse.getLengthSquared() == 0.0f)
        return;
    // The points of a patch share one impulse, so its direction is made once for them.
    if (!(impulse == m_reportedImpulse)) {
        m_reportedImpulse = impulse;
        m_reportedDirection = Direction(impulse, false);
    }
    contact->setFrictionDirection(m_reportedDirection);
    contact->setFrictionMagnitude(m_reportedDirection.getOriginalLength());
    // Reported, the entry takes the friction that the contact carries, which its set-up reads.
    m_fastFrictionImpulses[last] = duringSetUp && m_reportKept ? m_reportKept->friction : m_sources[last].friction;
}

} // namespace kvr
