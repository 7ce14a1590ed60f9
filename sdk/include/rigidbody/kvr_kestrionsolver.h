#pragma once

#include "kvr_array.h"
#include "kvr_direction.h"
#include "kvr_tuple.h"
#include "rigidbody/kvr_rbsolver.h"

namespace kvr {

class RBContactConstraint;

/// The library's solver: projected Gauss-Seidel sweeps over all rows of a step at once.
///
/// Each `solve` copies the bodies and rows into flat records, starts every row from half the
/// impulse it ended the previous step with (the warm start), then runs exactly the maximum
/// number of sweeps, adding the bodies' accelerations in equal shares after each sweep, and
/// integrates the frames with the final velocities. Velocities, frames and impulses go back into
/// the bodies and rows; active bodies end with their accelerations cleared. A row whose impulse
/// ends at exactly 0 keeps the magnitude it had.
///
/// Within one step a body's rotation may speed up about each of its own axes by at most the
/// rotation epsilon divided by the step; slowing down toward zero is never cut.
///
/// Friction of contacts, by model: none; one row along the sliding direction; two rows along
/// fixed tangents; or (the default) one impulse per contact worked out at the start of the next
/// step from the contact's previous normal impulse, which is cheap and a step late. A contact
/// reports the friction it was given as one magnitude and direction.
///
/// Rows that touch no awake body wait, and rows that no impulse can move (zero axes, or an
/// angular row on bodies that cannot turn) are passed over; both keep their magnitudes. The
/// solver word of every body and row it met holds the record index plus one after the step;
/// producers must leave it alone.
///
/// Bodies and rows are not owned. The records of a step stay until the next `solve`, which
/// reads them for the fast friction; `bodyRemoved` makes them forget a body that leaves.
class KVR_API KestrionSolver : public RBSolver {
    KVR_ALLOCATION_OPERATORS("KestrionSolver")

public:
    enum FrictionModel : int {
        FRICTION_NONE = 0,
        /// One friction row per contact, along the way it slides at the start of the step.
        FRICTION_SLIDING = 1,
        /// Two friction rows per contact, along two tangents at right angles, whose sum is kept
        /// within the friction cone.
        FRICTION_TANGENTS = 2,
        /// One impulse per contact that stays in place, at the start of the next step.
        FRICTION_FAST = 3,
    };

    static constexpr FrictionModel kDefaultFrictionModel = FRICTION_FAST;
    static constexpr float kDefaultTolerance = 0.01f;
    static constexpr unsigned int kDefaultMaximumIterations = 20;
    static constexpr float kDefaultErrorReduction = 20.0f;
    static constexpr float kDefaultRotationEpsilon = 0.04f;

    KestrionSolver();
    KestrionSolver(FrictionModel model, unsigned int iterations, float tolerance);
    /// Copies the settings and the module; the copy has records of its own.
    KestrionSolver(const KestrionSolver& other);
    KestrionSolver& operator=(const KestrionSolver& other);
    ~KestrionSolver() override;

    FrictionModel getFrictionModel() const { return m_frictionModel; }
    /// Takes effect at the next `solve`.
    void setFrictionModel(FrictionModel model);
    /// Velocity (m/s or rad/s) by which a row may miss its goal and still count as satisfied.
    float getTolerance() const { return m_tolerance; }
    void setTolerance(float tolerance);
    /// The number of sweeps of every step (no other rule stops them); 0 counts as 1.
    unsigned int getMaximumIterations() const { return m_maximumIterations; }
    void setMaximumIterations(unsigned int iterations);
    /// The share of a row's position error removed per second (1/s).
    float getErrorReduction() const { return m_errorReduction; }
    void setErrorReduction(float reduction);
    /// Radians per step by which a body's spin may grow about each of its axes.
    float getRotationEpsilon() const { return m_rotationEpsilon; }
    void setRotationEpsilon(float epsilon);

    /// Moves every active body of `bodies` and solves the rows that touch an active body.
    void solve(const Set<RigidBody*>* bodies, const Array<RBConstraint*>* rows, float dt) override;
    /// Constant time: finds the body's record through its solver word.
    void bodyRemoved(RigidBody* body) override;

private:
    struct SolverBody;
    struct SolverMotion;
    struct SolverVelocity;
    struct SolverConstraint;
    struct SecondEnd;
    struct ConstraintSource;
    struct PackedImpulse;
    struct KeptReport;
    struct SurfaceVelocity;
    struct HeldEnd;
    struct Support;
    struct HeldPush;
    struct SupportEntry;
    struct ShallowPush;
    struct PairContacts;
    struct ShallowRun;

    /// Asks for the record of this step that `body`'s word names, if it names one.
    void fetchRecordOf(const RigidBody* body) const;
    unsigned int insertBody(RigidBody* body);
    /// Makes the body's record of this step.
    unsigned int addBody(RigidBody* body);
    void insertConstraint(RBConstraint* row);
    void setUpContact(unsigned int index, RBContactConstraint* row, std::uintptr_t lastWord);
    /// How fast the bodies' accelerations close a contact along its normal, never below 0.
    float closingAcceleration(const ConstraintSource& source, const Vector& normal) const;
    void addFriction(unsigned int normalIndex, const Vector& direction);
    /// Gives a contact that lands in this step, or landed in the last, a friction row.
    void holdLanding(unsigned int index, const Vector& relative, const Vector& normal, bool lands);
    /// The first of the rows being set up that belong to the pair of the one at hand.
    unsigned int firstRowOfPair(const RigidBody* body1, const RigidBody* body2) const;
    /// Finds the deepest overlap among the contacts of `row`'s pair.
    void findDeepestPush(const RBContactConstraint* row, const ConstraintSource& source);
    /// The push out of the deepest overlap among the contacts of `row`'s pair.
    float deepestPushOfPair(const RBContactConstraint* row, const ConstraintSource& source);
    /// Whether the contact, whose record of the previous step is `last`, landed in that step.
    bool heldLanding(unsigned int last) const;
    /// What was kept of row record `index` of the previous step, or null.
    const KeptReport* keptReport(unsigned int index);
    /// The contact's own record of the previous step, or `kNoRecord`.
    unsigned int lastFastFrictionRecord(const RBContactConstraint* contact, std::uintptr_t word) const;
    /// The same while the set-up makes the records of this step; sets `m_reportKept`.
    unsigned int ownRecordInSetUp(const RBContactConstraint* contact, std::uintptr_t word);
    unsigned int carriedFastFrictionRecord(std::uintptr_t word) const;
    /// Marks the record before row record `index`, just set up, when `index` goes on from its
    /// bodies, for the sweeps.
    void markRun(unsigned int index);
    /// The records the sweep carries as one run from `first`, whose second end is `firstSecond`,
    /// and the bodies they touch (none when the run cannot be carried alongside another); gives the
    /// index after its last record.
    unsigned int runFrom(
        unsigned int first, unsigned int firstSecond, unsigned int* bodies, unsigned int& bodyCount) const;
    void pairRuns();
    /// Sets up both ends of row record `index` from its axes, given as vectors or as the solver's
    /// own four-lane form.
    template <class Axis>
    void setUpEnds(
        unsigned int index, const Axis& linear1, const Axis& angular1, const Axis& linear2, const Axis& angular2);
    void solveSystem(float dt);
    /// The end of a large world's solve: every active body moved by its velocities over the step.
    void moveLargeWorldsBodies(float dt);
    /// Moves the bodies of the step's shallow overlaps out of them, by velocities of their own
    /// that the bodies do not keep.
    void pushOutOfShallowOverlaps(float dt);
    void pushOutOfSmallWorld(float dt);
    /// Marks the bodies that the step's pushes move with `pushedMark`, and lists after the pushes
    /// the stops: the other overlapping contacts on those bodies. The stops' other bodies are
    /// marked with `stopMark`, unless it is `kNoStopMark`.
    void listShallowStops(unsigned int* marks, unsigned int pushedMark, unsigned int stopMark);
    /// Which records a sweep visits: all of them in order, or in two passes, first all but the
    /// friction records and then those.
    enum SweepPart { kWholeSweep, kAllButFriction, kFrictionOnly };
    /// With `withRuns`, the velocities of marked runs of records are carried in registers.
    template <SweepPart part, bool withRuns = false> void sweep();
    void accelerate();
    /// u of a support of a held contact, from the velocities as they stand.
    float supportVelocity(const Support& support) const;
    /// One visit of a contact held on its supports.
    void visitHeld(const HeldEnd& hold);
    void applySolution(const Array<RBConstraint*>* rows);
    void writeFriction(unsigned int normalIndex) const;
    void applyFastFriction();
    /// The surface velocity kept for contact record `index`, which `moves`.
    Vector keptSurfaceVelocity(unsigned int index) const;
    /// The end of the patch that begins at record `first`: the records after it that are contacts
    /// of the same two bodies along about the same normal.
    unsigned int patchEnd(unsigned int first) const;
    /// Stops the records [first, end) of one patch together; false, having changed nothing that
    /// the records keep, when too few of them touch or none carried a load.
    bool stopPatch(unsigned int first, unsigned int end);
    /// Counts on each body record the bodies it had contacts with that carried a load.
    void countFastFrictionShares();
    /// Notes contact normal record `index`, of body records `body1` and `body2`, among the pairs'
    /// contacts.
    void notePairContact(unsigned int index, unsigned int body1, unsigned int body2);
    void readAgain(SolverBody& record, SolverVelocity& velocity) const;
    /// Marks body records `body1` and `body2` as pushed by the fast friction, in a large world's
    /// mask of them.
    void notePushed(unsigned int body1, unsigned int body2);
    /// Gives the bodies that the fast friction pushed their new velocities.
    void writePushedBodies();
    /// Gives the contact the fast friction of its record of the previous step; `duringSetUp`, as
    /// the set-up makes the records of this step.
    template <bool duringSetUp> void reportFastFriction(RBContactConstraint* contact);
    /// Reports the fast friction to the contacts among the rows being set up from `first` on.
    template <bool duringSetUp> void reportFastFrictionFrom(unsigned int first);
    /// Keeps what the reports still to come need of the previous step's records below `end`, which
    /// the set-up is about to make again.
    void keepReports(unsigned int end);
    /// Sets up the records of the rows; `reporting`, with the contacts' fast friction reports.
    template <bool reporting> void setUpRows();
    /// Finds the contacts between two moving bodies that the sweeps solve with one of them held on
    /// the loaded contacts under it, and what those contacts take of each change.
    void holdOnSupports();
    /// Sets up contact record `index`, whose second end is `second`, held on the supports of its
    /// end A (`heldIsA`) or B; false when it has none that can take its changes.
    bool holdEnd(unsigned int index, unsigned int second, bool heldIsA);

    void applyChange(const SolverConstraint& record, float change) const;
    void computeAngularBounds(SolverBody& record, const SolverVelocity& velocity) const;
    /// The bounds of the body's angular velocity in its own frame, from the spin they were made from.
    void angularBounds(const SolverBody& record, Vector& lower, Vector& upper) const;
    void clampRotation(const SolverBody& record, SolverVelocity& velocity) const;
    void clampToBounds(const SolverBody& record, SolverVelocity& velocity) const;

    bool growBodies(unsigned int capacity);
    bool growConstraints(unsigned int capacity);
    bool growSecondEnds(unsigned int capacity);
    /// Grows the row records in the middle of the set-up.
    bool growConstraintsInSetUp();
    /// Makes room for a step of this many bodies and rows before its set-up.
    void reserveRecords(unsigned int bodyCount, unsigned int rowCount);
    void releaseBodies();
    void releaseConstraints();
    void releaseStorage();
    void createDBGInformation();

    FrictionModel m_frictionModel = kDefaultFrictionModel;
    float m_tolerance = kDefaultTolerance;
    unsigned int m_maximumIterations = kDefaultMaximumIterations;
    float m_errorReduction = kDefaultErrorReduction;
    float m_rotationEpsilon = kDefaultRotationEpsilon;

    // Working state of the step being solved, and of the last one until the next `solve`.
    float m_restVelocity = 0.0f;
    float m_angularSlack = 0.0f;
    float m_stepTime = 0.0f;
    /// 1 / dt: how fast a contact may close the gap between shapes still apart.
    float m_gapClosingRate = 0.0f;
    /// The set-up: the rows being set up and the one at hand; the body records of the last pair
    /// with an overlap deeper than touching, and the push of its deepest overlap, along its
    /// normal.
    RBConstraint* const* m_setUpRows = nullptr;
    unsigned int m_setUpRowCount = 0;
    unsigned int m_setUpRow = 0;
    unsigned int m_pushedPair[2] = {0, 0};
    Vector m_pushedNormal;
    float m_pushedSpeed = 0.0f;
    /// Whether the pair's contacts lie along more than one normal.
    bool m_pushedAlongSeveral = false;
    /// The square of the angular slack, less a share (see `clampRotation`).
    float m_slackSquared = 0.0f;
    /// dt / the number of sweeps.
    float m_sweepShare = 0.0f;
    /// The share of a contact's K above which the body it moves is held on its supports.
    float m_heldShare = 1.0f;
    /// The parts of K of the last row set up that come from its end A and its end B.
    float m_endParts[2] = {0.0f, 0.0f};
    /// Whether the passes over bodies and rows ask for their objects ahead of use.
    bool m_fetchAhead = false;
    /// Whether the step's records hold a run for the sweeps to carry in registers.
    bool m_runs = false;
    /// Whether the step made friction records, whose impulses the write-back gives their contacts.
    bool m_frictionRecords = false;
    /// Whether the write-back has counted the fast friction's shares of the next step already.
    bool m_sharesCounted = false;
    /// The fast friction: the goal below which a contact row no longer counts as touching.
    float m_touchingSpeed = 0.0f;
    /// The parting speed that the rows give shapes that touch, to reach their resting gap.
    float m_restingPush = 0.0f;
    /// The push out of the overlap that one step's fall under gravity makes, which resting
    /// contacts keep as velocity.
    float m_sinkingPush = 0.0f;
    /// The push from which an overlap keeps the whole of it as velocity.
    float m_wholePush = 0.0f;
    /// The pair whose deepest push was last looked for by the shallow overlaps, and that push.
    unsigned int m_shallowPair[2] = {0, 0};
    float m_shallowPairPush = 0.0f;
    // The body records in three arrays of the same indices, one after the other in one block,
    // which `m_bodies` starts; so the block goes back through it alone.
    SolverBody* m_bodies = nullptr;
    SolverVelocity* m_velocities = nullptr;
    SolverMotion* m_motions = nullptr;
    unsigned int m_motionCount = 0;
    unsigned int m_bodyCapacity = 0;
    unsigned int m_bodyCount = 0;
    // The rows' records in three arrays of the same indices: what the sweeps read, what they
    // write, and what only the set-up, the write-back and the fast friction need. They share one
    // block, which `m_constraints` starts.
    SolverConstraint* m_constraints = nullptr;
    /// The impulse of each row record: all that the sweeps write of rows.
    float* m_impulses = nullptr;
    ConstraintSource* m_sources = nullptr;
    unsigned int m_constraintCapacity = 0;
    unsigned int m_constraintCount = 0;
    SecondEnd* m_secondEnds = nullptr;
    unsigned int m_secondEndCapacity = 0;
    unsigned int m_secondEndCount = 0;
    /// The fast friction impulse of each row record of the previous step; once reported to its
    /// contact, the friction that the contact carries. Which contact a record was made for is
    /// read from the record itself, before the set-up makes it again.
    Array<PackedImpulse> m_fastFrictionImpulses;
    /// The surface velocities of the contact records that have one, in the order of the records,
    /// until the next set-up; the fast friction reads those of the previous step.
    Array<SurfaceVelocity> m_surfaceVelocities;
    /// Whether each row record of the previous step was a landing's friction row, made right after
    /// the normal it holds, so that the next set-up holds that landing again.
    Array<bool> m_fastFrictionLandings;
    /// In a large world, a bit for each body record of the previous step that the fast friction
    /// pushed, and those records listed in order, so that writing their velocities back visits
    /// them alone rather than every record.
    Array<unsigned long long> m_pushedMask;
    Array<unsigned int> m_pushedBodies;
    /// Whether contacts still wait for the fast friction of the previous step: the set-up reports
    /// to each just before it sets it up, while its rows are in the caches.
    bool m_reportsPending = false;
    /// The previous step's contact records that the set-up made again before their contacts were
    /// reported to, in the order of their indices.
    Array<KeptReport> m_keptReports;
    /// The step's contact records, pair by pair: each run of contact normals of one pair of bodies
    /// (with the friction records among them), in the order of the records. The next step's fast
    /// friction counts its shares from them without streaming through every record's source.
    Array<PairContacts> m_pairContacts;
    /// What was kept of the record that the contact being reported to names, or null.
    const KeptReport* m_reportKept = nullptr;
    /// Where the search for the next kept report begins.
    unsigned int m_keptReportCursor = 0;
    /// The previous step's records below this have been looked at for keeping.
    unsigned int m_keptUpTo = 0;
    /// The contacts held on their supports in this step, in the order the sweeps visit them, and
    /// their supports; with the scratch lists that finding them takes.
    Array<HeldEnd> m_heldEnds;
    /// Room in which the held contacts are put in the order the sweeps visit them.
    Array<HeldEnd> m_heldOrder;
    Array<Support> m_supports;
    Array<HeldPush> m_heldPushes;
    Array<SupportEntry> m_supportEntries;
    Array<SupportEntry> m_gatheredEntries;
    /// Each contact that may be held: its record, its second end and whether end A is the one held.
    Array<unsigned int> m_heldCandidates;
    Array<unsigned int> m_bodySupportStart;
    /// The runs that the sweeps carry two at a time, four record indices to a pair (`pairRuns`).
    Array<unsigned int> m_pairedRuns;
    /// The contacts whose push out of an overlap, up to the resting gap, moves the bodies in this
    /// step alone (`pushOutOfShallowOverlaps`), kept from step to step, and in a small world the
    /// velocities of that push for each body record.
    Array<ShallowPush> m_shallowPushes;
    Array<SolverVelocity> m_shallowVelocities;
    /// The runs of the block of pushes being swept; it takes no room until a block has several.
    Array<ShallowRun> m_shallowRuns;
    /// Which bodies a push moves, those marked `m_shallowMark`, and which a stop holds, for each
    /// body record.
    Array<unsigned int> m_shallowMarks;
    unsigned int m_shallowMark = 0;
    /// The last impulse whose direction a contact was told, and that direction.
    Vector m_reportedImpulse;
    Direction m_reportedDirection;
};

} // namespace kvr
