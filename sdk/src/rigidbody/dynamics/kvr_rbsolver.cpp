/*
 * Both body notifications do nothing here and ignore their argument.
 */
#include "rigidbody/kvr_rbsolver.h"

namespace kvr {

void RBSolver::bodyInserted(RigidBody*) { }

void RBSolver::bodyRemoved(RigidBody*) { }

} // namespace kvr
