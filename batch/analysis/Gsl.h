#pragma once
// What the analysis's users of GSL share: errors reported by return codes, never by
// aborting the process, and owners that free GSL's objects.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include <cstddef>
#include <memory>

namespace ising::batch::analysis {

inline void quietGsl() {
    static const bool done = [] {
        gsl_set_error_handler_off();
        return true;
    }();
    (void)done;
}

template <class T, void (*Free)(T*)>
struct GslFree {
    void operator()(T* object) const { Free(object); }
};

// A GSL object freed with `Free`: GslOwned<gsl_root_fsolver, gsl_root_fsolver_free>.
template <class T, void (*Free)(T*)>
using GslOwned = std::unique_ptr<T, GslFree<T, Free>>;

using GslMatrix = GslOwned<gsl_matrix, gsl_matrix_free>;
using GslVector = GslOwned<gsl_vector, gsl_vector_free>;

inline GslMatrix gslMatrix(std::size_t rows, std::size_t columns) { return GslMatrix(gsl_matrix_alloc(rows, columns)); }
inline GslVector gslVector(std::size_t size) { return GslVector(gsl_vector_alloc(size)); }

}  // namespace ising::batch::analysis
