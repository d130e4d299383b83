// libmivo.so is assembled from the static components; this unit only gives the
// shared object a source of its own.
