// The shape-cast module: the list of the pair casts, the classes it makes by class id and the
// tags it gives the scene reader, the one place where the shape casts reach the reader.

#include "shapecast/kvr_shapecastmodule.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_remotedebug.h"
#include "reader/kvr_readermodule.h"
#include "shapecast/kvr_shapecast.h"
#include "shapecast/kvr_shapecastcharacterinteractions.h"
#include "shapecast/kvr_shapecastevent.h"
#include "shapecast/kvr_shapecastpairinteractions.h"
#include "shapecast/kvr_shapecasttagreaders.h"

namespace kvr {

namespace {

// Turns a class into a plain function address, so that a row of kPairs can say how its class is
// made. Both createInstanceOf() and onInsert() make pair casts through it; the first hands the
// object to its caller, the second deletes it again.
template <class T> Item* make() { return KVR_NEW T; }

// One row ties a cast element and a target element to the class that handles them. Rows are filled
// by position and three of the fields are plain unsigned ints, so two swapped ids still compile.
struct PairClass {
    // The cast element comes first: the rigid-body casts look for it as element 1 and for the
    // target as element 2, and report no hit when either is of another kind.
    unsigned int castElementId;
    unsigned int targetElementId;
    // Not unique: the table has 28 rows but 20 class ids, since the point cast uses one class for
    // six targets and each other shape uses one class for both kinds of triangle mesh. Rows with
    // the same id must also name the same maker.
    unsigned int classId;
    // Must make the class that classId names, and one derived from ElementInteraction, because
    // onInsert() casts the result to that without a check.
    Item* (*make)();
};

/// Every pair cast, in the order of registration.
const PairClass kPairs[] = {
    {ElementId::kPointShapeCast, ElementId::kBox, ClassId::kPointShapeCastRBInteraction,
        &make<PointShapeCastRBInteraction>},
    {ElementId::kPointShapeCast, ElementId::kSphere, ClassId::kPointShapeCastRBInteraction,
        &make<PointShapeCastRBInteraction>},
    {ElementId::kPointShapeCast, ElementId::kCapsule, ClassId::kPointShapeCastRBInteraction,
        &make<PointShapeCastRBInteraction>},
    {ElementId::kPointShapeCast, ElementId::kConvexPolyhedron, ClassId::kPointShapeCastRBInteraction,
        &make<PointShapeCastRBInteraction>},
    {ElementId::kPointShapeCast, ElementId::kTriangleMesh, ClassId::kPointShapeCastRBInteraction,
        &make<PointShapeCastRBInteraction>},
    {ElementId::kPointShapeCast, ElementId::kCustomTriangleMesh, ClassId::kPointShapeCastRBInteraction,
        &make<PointShapeCastRBInteraction>},
    {ElementId::kPointShapeCast, ElementId::kCharacter, ClassId::kPointShapeCastCharacterInteraction,
        &make<PointShapeCastCharacterInteraction>},

    {ElementId::kSphereShapeCast, ElementId::kSphere, ClassId::kSphereShapeCastRBSphereInteraction,
        &make<SphereShapeCastRBSphereInteraction>},
    {ElementId::kSphereShapeCast, ElementId::kCapsule, ClassId::kSphereShapeCastRBCapsuleInteraction,
        &make<SphereShapeCastRBCapsuleInteraction>},
    {ElementId::kSphereShapeCast, ElementId::kBox, ClassId::kSphereShapeCastRBBoxInteraction,
        &make<SphereShapeCastRBBoxInteraction>},
    {ElementId::kSphereShapeCast, ElementId::kConvexPolyhedron, ClassId::kSphereShapeCastRBConvexPolyhedronInteraction,
        &make<SphereShapeCastRBConvexPolyhedronInteraction>},
    {ElementId::kSphereShapeCast, ElementId::kTriangleMesh, ClassId::kSphereShapeCastRBCustomTriangleMeshInteraction,
        &make<SphereShapeCastRBCustomTriangleMeshInteraction>},
    {ElementId::kSphereShapeCast, ElementId::kCustomTriangleMesh,
        ClassId::kSphereShapeCastRBCustomTriangleMeshInteraction,
        &make<SphereShapeCastRBCustomTriangleMeshInteraction>},
    {ElementId::kSphereShapeCast, ElementId::kCharacter, ClassId::kSphereShapeCastCharacterInteraction,
        &make<SphereShapeCastCharacterInteraction>},

    {ElementId::kCapsuleShapeCast, ElementId::kSphere, ClassId::kCapsuleShapeCastRBSphereInteraction,
        &make<CapsuleShapeCastRBSphereInteraction>},
    {ElementId::kCapsuleShapeCast, ElementId::kCapsule, ClassId::kCapsuleShapeCastRBCapsuleInteraction,
        &make<CapsuleShapeCastRBCapsuleInteraction>},
    {ElementId::kCapsuleShapeCast, ElementId::kBox, ClassId::kCapsuleShapeCastRBBoxInteraction,
        &make<CapsuleShapeCastRBBoxInteraction>},
    {ElementId::kCapsuleShapeCast, ElementId::kConvexPolyhedron,
        ClassId::kCapsuleShapeCastRBConvexPolyhedronInteraction, &make<CapsuleShapeCastRBConvexPolyhedronInteraction>},
    {ElementId::kCapsuleShapeCast, ElementId::kTriangleMesh, ClassId::kCapsuleShapeCastRBCustomTriangleMeshInteraction,
        &make<CapsuleShapeCastRBCustomTriangleMeshInteraction>},
    {ElementId::kCapsuleShapeCast, ElementId::kCustomTriangleMesh,
        ClassId::kCapsuleShapeCastRBCustomTriangleMeshInteraction,
        &make<CapsuleShapeCastRBCustomTriangleMeshInteraction>},
    {ElementId::kCapsuleShapeCast, ElementId::kCharacter, ClassId::kCapsuleShapeCastCharacterInteraction,
        &make<CapsuleShapeCastCharacterInteraction>},

    {ElementId::kBoxShapeCast, ElementId::kSphere, ClassId::kBoxShapeCastRBSphereInteraction,
        &make<BoxShapeCastRBSphereInteraction>},
    {ElementId::kBoxShapeCast, ElementId::kCapsule, ClassId::kBoxShapeCastRBCapsuleInteraction,
        &make<BoxShapeCastRBCapsuleInteraction>},
    {ElementId::kBoxShapeCast, ElementId::kBox, ClassId::kBoxShapeCastRBBoxInteraction,
        &make<BoxShapeCastRBBoxInteraction>},
    {ElementId::kBoxShapeCast, ElementId::kConvexPolyhedron, ClassId::kBoxShapeCastRBConvexPolyhedronInteraction,
        &make<BoxShapeCastRBConvexPolyhedronInteraction>},
    {ElementId::kBoxShapeCast, ElementId::kTriangleMesh, ClassId::kBoxShapeCastRBCustomTriangleMeshInteraction,
        &make<BoxShapeCastRBCustomTriangleMeshInteraction>},
    {ElementId::kBoxShapeCast, ElementId::kCustomTriangleMesh, ClassId::kBoxShapeCastRBCustomTriangleMeshInteraction,
        &make<BoxShapeCastRBCustomTriangleMeshInteraction>},
    {ElementId::kBoxShapeCast, ElementId::kCharacter, ClassId::kBoxShapeCastCharacterInteraction,
        &make<BoxShapeCastCharacterInteraction>},
};

/// The tags, in the order of registration.
const char* const kTagPaths[] = {"/shapecast", "/pointshapecastelement", "/sphereshapecastelement",
    "/capsuleshapecastelement", "/boxshapecastelement"};

// Null for a null engine; the two tag functions take a null reader and do nothing, so callers pass
// the result straight on.
ReaderModule* readerOf(const Engine* engine)
{
    return engine ? static_cast<ReaderModule*>(engine->findModule(ClassId::kReaderModule)) : nullptr;
}

} // namespace

ShapeCastModule::ShapeCastModule() { announce(RemoteDebug::kPlainObject, className()); }

// Called here and not left to a base destructor: while this body runs the object is still a
// ShapeCastModule, so virtual calls made on the way out still reach this class's overrides.
ShapeCastModule::~ShapeCastModule() { leaveEngines(); }

// The cast, its event and the elements have their own cases, while the pair casts are looked up in
// kPairs, so a new pair cast needs only a table row. The caller gets a new object, or null.
Item* ShapeCastModule::createInstanceOf(unsigned int classId)
{
    switch (classId) {
    case ClassId::kShapeCast:
        return KVR_NEW ShapeCast;
    case ClassId::kShapeCastEvent:
        return KVR_NEW ShapeCastEvent;
    case ClassId::kPointShapeCastElement:
        return KVR_NEW PointShapeCastElement;
    case ClassId::kSphereShapeCastElement:
        return KVR_NEW SphereShapeCastElement;
    case ClassId::kCapsuleShapeCastElement:
        return KVR_NEW CapsuleShapeCastElement;
    case ClassId::kBoxShapeCastElement:
        return KVR_NEW BoxShapeCastElement;
    // These two ids are named so that asking for them is reported; an id that is not known here at
    // all ends in the default branch and gives null without a message.
    case ClassId::kShapeCastElement:
    case ClassId::kShapeCastInteraction:
        KVR_ERROR("Class " << classId << " is abstract and cannot be instantiated");
        return nullptr;
    default:
        // The first row with the id decides. For the point cast's rigid-body class that is the box
        // row, which serves as well as the other five because they share its maker.
        for (const PairClass& pair : kPairs)
            if (pair.classId == classId)
                return pair.make();
        return nullptr;
    }
}

void ShapeCastModule::onInsert()
{
    Engine* engine = getEngine();
    for (const PairClass& pair : kPairs) {
        // The engine makes its own instances; the prototype is only the pattern.
        Item* prototype = pair.make();
        // A prototype that could not be made costs only its own pair; the remaining rows and the
        // tags are still registered.
        if (!prototype)
            continue;
        // The key is the pair of element ids, which occurs once in the table, so no row replaces
        // another even where the class is the same.
        engine->registerVolatileInteraction(
            pair.castElementId, pair.targetElementId, *static_cast<ElementInteraction*>(prototype));
        // The prototype belongs to this loop and is gone before the next row, so it must not be
        // used after the registration call returns.
        delete prototype;
    }
    // Covers a reader module that is already in the engine; with none there this does nothing, and
    // onItemInserted() registers the tags later.
    registerTagReaders(readerOf(engine));
}

// Undoes onInsert() from the same table, so a row added there is also taken back here. The engine
// is used without a check, so it must still be set when this runs.
void ShapeCastModule::onRemove()
{
    Engine* engine = getEngine();
    for (const PairClass& pair : kPairs)
        engine->unregisterVolatileInteraction(pair.castElementId, pair.targetElementId);
    unregisterTagReaders(readerOf(engine));
}

void ShapeCastModule::onItemInserted(Item* item)
{
    // Either order of insertion works: a reader module that comes second gets the tags now.
    if (item && item != this && item->hasCapability(ClassId::kReaderModule))
        registerTagReaders(static_cast<ReaderModule*>(item));
}

void ShapeCastModule::onItemRemoved(Item* item)
{
    // The reader module keeps what the application registered; what modules gave, they take back.
    if (item && item->hasCapability(ClassId::kReaderModule))
        unregisterTagReaders(static_cast<ReaderModule*>(item));
}

void ShapeCastModule::registerTagReaders(ReaderModule* reader)
{
    if (!reader)
        return;
    // Each path is tied to its reader by index, so reordering kTagPaths alone would give tags to
    // the wrong readers and still compile.
    reader->registerTagReader(kTagPaths[0], ShapeCastTagReader());
    reader->registerTagReader(kTagPaths[1], PointShapeCastElementTagReader());
    reader->registerTagReader(kTagPaths[2], SphereShapeCastElementTagReader());
    reader->registerTagReader(kTagPaths[3], CapsuleShapeCastElementTagReader());
    reader->registerTagReader(kTagPaths[4], BoxShapeCastElementTagReader());
}

void ShapeCastModule::unregisterTagReaders(ReaderModule* reader)
{
    if (!reader)
        return;
    // Removal needs only the paths, so a path added to kTagPaths is covered here at once, but
    // needs its own line in registerTagReaders().
    for (const char* path : kTagPaths)
        reader->unregisterTagReader(path);
}

} // namespace kvr
