#pragma once

#include "kvr_direction.h"
#include "kvr_tuple.h"
#include "reader/kvr_itemtagreader.h"

namespace kvr {

class RigidBody;

/// What the readers of joints, limits, motors and spring-dampers share: "body1" and "body2", the
/// names of two rigid bodies of the input container, looked up at the element's end (relative to
/// the current directory unless they begin with "/"), and "blockinteractions" (default true),
/// which only the joints use. Each reader builds its item at the end of its element and inserts
/// it into the output item container under its "name"; a "userdata" event carries the item.
///
/// A name that finds no rigid body is reported as "<reader> - RB1 <name> not found!" (RB2 for
/// body 2), and then nothing is built. Points and axes are given in the coordinates of the
/// enclosing frame elements and converted when the attribute is read; lists of fewer than three
/// numbers are ignored.
class KVR_API RBJointTagReader : public ItemTagReader {
public:
    RBJointTagReader() = default;
    RBJointTagReader(const RBJointTagReader&) = default;
    RBJointTagReader& operator=(const RBJointTagReader&) = default;
    ~RBJointTagReader() override;

    void onAttribute(String name, bool value) override;
    void onAttribute(String name, String value) override;
    using ItemTagReader::onAttribute;

protected:
    /// Break thresholds as read: a negative value stands for one not given.
    struct BreakThresholds {
        float both = -1.0f;
        float linear = -1.0f;
        float angular = -1.0f;

        /// Takes "breakthreshold", "linearbreakthreshold" and "angularbreakthreshold".
        void read(const String& name, float value);
        /// "breakthreshold" first, so that the specific thresholds win whatever their order.
        template <class Joint> void applyTo(Joint* joint) const
        {
            if (both >= 0.0f) {
                joint->setLinearBreakThreshold(both);
                joint->setAngularBreakThreshold(both);
            }
            if (linear >= 0.0f)
                joint->setLinearBreakThreshold(linear);
            if (angular >= 0.0f)
                joint->setAngularBreakThreshold(angular);
        }
    };

    /// Both bodies, each one that is missing reported under the reader's name; false unless both
    /// were found.
    bool findBodies(const char* readerName, RigidBody** body1, RigidBody** body2) const;
    /// The first three values, a point of the enclosing frames, in world coordinates.
    Point toWorldPoint(const float* values) const;
    /// The first three values as a unit direction turned into world axes; zero for a zero vector.
    Direction toWorldAxis(const float* values) const;
    /// The first three values turned into world axes, their length kept.
    Vector toWorldVector(const float* values) const;
    /// Inserts the built item (null when nothing was built), then the item end step.
    void finish(Item* item);

    bool getBlockInteractions() const { return m_blockInteractions; }

    /// Points and axes take three numbers.
    static constexpr int kVectorLength = 3;

private:
    String m_body1;
    String m_body2;
    bool m_blockInteractions = true;
};

} // namespace kvr
