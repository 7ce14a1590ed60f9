// The scene elements of the rigid-body module and the readers that build them: the one place the
// module learns of its tag readers. The module registers them with the engine's reader module
// when both are in the engine, whichever came first, and withdraws them when it leaves.

#include "kvr_engine.h"
#include "reader/kvr_readermodule.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometrytagreader.h"
#include "rigidbody/kvr_rbelementtagreader.h"
#include "rigidbody/kvr_rbgeometrytagreaders.h"
#include "rigidbody/kvr_rbjointtagreaders.h"
#include "rigidbody/kvr_rblimitmotortagreaders.h"
#include "rigidbody/kvr_rbmaterialtagreaders.h"
#include "rigidbody/kvr_rbspringdampertagreaders.h"
#include "rigidbody/kvr_rbtrianglemeshgeometrytagreader.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "rigidbody/kvr_rigidbodytagreader.h"

namespace kvr {

namespace {

/// The registry keeps a clone; the prototype lives only for the call.
template <class Reader> void registerReader(ReaderModule& reader, const char* path)
{
    const Reader prototype;
    reader.registerTagReader(path, prototype);
}

struct TagRegistration {
    const char* path;
    void (*registerWith)(ReaderModule&, const char*);
};

// In the order of registration.
const TagRegistration kTags[] = {
    {"/rbmaterial", &registerReader<RBMaterialTagReader>},
    {"/rbmaterialinteraction", &registerReader<RBMaterialInteractionTagReader>},
    {"/rbspheregeometry", &registerReader<RBSphereGeometryTagReader>},
    {"/rbconvexpolyhedrongeometry", &registerReader<RBConvexPolyhedronGeometryTagReader>},
    {"/rbheightfieldgeometry", &registerReader<RBHeightFieldGeometryTagReader>},
    {"/rbtrianglemeshgeometry", &registerReader<RBTriangleMeshGeometryTagReader>},
    {"/rigidbody", &registerReader<RigidBodyTagReader>},
    {"/rbelement", &registerReader<RBElementTagReader>},
    {"/rbballjoint", &registerReader<RBBallJointTagReader>},
    {"/rbslidingjoint", &registerReader<RBSlidingJointTagReader>},
    {"/rbhingejoint", &registerReader<RBHingeJointTagReader>},
    {"/rbangularjointlimit", &registerReader<RBAngularJointLimitTagReader>},
    {"/rblinearjointlimit", &registerReader<RBLinearJointLimitTagReader>},
    {"/rbangularmotor", &registerReader<RBAngularMotorTagReader>},
    {"/rblinearmotor", &registerReader<RBLinearMotorTagReader>},
    {"/rbangularspringdamper", &registerReader<RBAngularSpringDamperTagReader>},
    {"/rbspringdamper", &registerReader<RBSpringDamperTagReader>},
    {"/rbprismaticjoint", &registerReader<RBPrismaticJointTagReader>},
    {"/rbfixedjoint", &registerReader<RBFixedJointTagReader>},
    {"/rbfixedorientationjoint", &registerReader<RBFixedOrientationJointTagReader>},
    {"/rbcapsulegeometry", &registerReader<RBCapsuleGeometryTagReader>},
    {"/rbboxgeometry", &registerReader<RBBoxGeometryTagReader>},
};

ReaderModule* readerModuleOf(Engine* engine)
{
    return engine ? static_cast<ReaderModule*>(engine->findModule(ReaderModule::classID())) : nullptr;
}

} // namespace

void RigidBodyModule::registerTagReaders()
{
    if (ReaderModule* reader = readerModuleOf(getEngine()))
        for (const TagRegistration& tag : kTags)
            tag.registerWith(*reader, tag.path);
}

void RigidBodyModule::unregisterTagReaders() { unregisterTagReadersFrom(readerModuleOf(getEngine())); }

void RigidBodyModule::unregisterTagReadersFrom(Item* readerModule)
{
    if (auto* reader = static_cast<ReaderModule*>(readerModule))
        for (const TagRegistration& tag : kTags)
            reader->unregisterTagReader(tag.path);
}

} // namespace kvr
