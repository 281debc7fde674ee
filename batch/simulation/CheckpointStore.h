#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace ising::batch::simulation {

// Thrown through a point's run once the run was asked to stop and the point has
// saved its checkpoint: no failure of the point.
struct Stopped {};

// Where running points keep their checkpoints (a run's folder of them).
class CheckpointStore {
public:
    // Whether points save checkpoints, and every how long.
    virtual bool saving() const = 0;
    virtual std::chrono::duration<double> interval() const = 0;
    // Whether the run has been asked to stop: a running point then saves its
    // checkpoint and throws Stopped.
    virtual bool stopping() const = 0;
    virtual void write(std::size_t index, std::string_view body) const = 0;
    // Point `index`'s checkpoint as messages name it.
    virtual std::string nameOf(std::size_t index) const = 0;

protected:
    ~CheckpointStore() = default;
};

}  // namespace ising::batch::simulation
