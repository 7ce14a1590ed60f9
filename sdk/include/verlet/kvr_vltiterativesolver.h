#pragma once

#include "kvr_tuple.h"
#include "verlet/kvr_vltsolver.h"

namespace kvr {

class VLTAngularConstraint;
class VLTLinearConstraint;
class VLTSimpleAngularConstraint;

/// Relaxes the constraints of each object one at a time by moving particle positions directly;
/// the velocities follow from the positions at the next integration. Each correction moves the
/// particles in inverse proportion to their masses, so a particle of infinite mass stays put.
///
/// Only stiff and min-max constraints are corrected: soft ones are left alone and report no
/// error. Constraints that name a particle their object does not hold are reported and skipped.
class KVR_API VLTIterativeSolver : public VLTSolver {
    KVR_ALLOCATION_OPERATORS("VLTIterativeSolver")

public:
    VLTIterativeSolver() = default;

    void solve(Array<VLTObject*>* objects) override { solveInterlaced(objects); }

    /// Visits the constraints of each object in pairs of passes, the even indices of every list
    /// then the odd ones, at most `2 * getMaximumIterations()` passes. It stops after a pair once
    /// the largest corrections of the whole call so far are below both maxima, so an object that
    /// follows one with large errors gets all its passes.
    void solveInterlaced(Array<VLTObject*>* objects);
    /// Visits every constraint of each object per pass, at most `getMaximumIterations()` passes,
    /// and stops after a pass once the largest corrections so far are below both maxima.
    void solveProgressive(Array<VLTObject*>* objects);

    /// One correction each; they return the constraint's error (a length, or an angle in radians,
    /// limited to 1.5 for angles). `dt` is not used. A correction whose mass split is undefined
    /// (two particles of infinite mass, or two of none) moves nothing and returns 0.
    float satisfyLinearConstraint(VLTLinearConstraint* constraint, float dt);
    float satisfyAngularConstraint(VLTAngularConstraint* constraint, float dt);
    float satisfySimpleAngularConstraint(VLTSimpleAngularConstraint* constraint, float dt);

    /// `point` turned by `angle` radians, right-handed, about the line through `centre` along
    /// `axis`, which is taken as unit length.
    static Point rotatePoint(const Point& point, const Vector& axis, const Point& centre, float angle);
    /// The centre of mass of the listed particles. Particles of infinite mass outweigh the rest,
    /// so the answer is their mean position; with no mass at all it is the mean of all.
    static Point getCM(const VLTObject* object, const unsigned int* particles, unsigned int count);

    /// Pairs of passes for `solveInterlaced`, passes for `solveProgressive`; default 1.
    unsigned int getMaximumIterations() const { return m_maximumIterations; }
    void setMaximumIterations(unsigned int iterations) { m_maximumIterations = iterations; }
    /// Radians; default 1e-4.
    float getMaximumAngularError() const { return m_maximumAngularError; }
    void setMaximumAngularError(float error) { m_maximumAngularError = error; }
    /// Default 1e-4.
    float getMaximumLinearError() const { return m_maximumLinearError; }
    void setMaximumLinearError(float error) { m_maximumLinearError = error; }

    /// The passes made for the last object of the last solve.
    unsigned int getNumberOfIterations() const { return m_numberOfIterations; }
    /// The largest absolute angular correction of the last solve; -1 when none ran.
    float getAngularError() const { return m_angularError; }
    /// The largest absolute linear correction of the last solve; -1 when none ran.
    float getLinearError() const { return m_linearError; }

private:
    static constexpr float kDefaultMaximumError = 1e-4f;

    /// Corrects the active constraints with indices first, first + stride, ... of every list.
    void relax(VLTObject& object, unsigned int first, unsigned int stride, float dt);
    bool isWithinMaxima() const
    {
        return m_angularError < m_maximumAngularError && m_linearError < m_maximumLinearError;
    }

    unsigned int m_maximumIterations = 1;
    float m_maximumAngularError = kDefaultMaximumError;
    float m_maximumLinearError = kDefaultMaximumError;
    unsigned int m_numberOfIterations = 0;
    float m_angularError = -1.0f;
    float m_linearError = -1.0f;
};

} // namespace kvr
