# The sources of each target that compile on their own rather than in a unity batch
# (cmake/unity.cmake): their file-local helpers share a name, and a signature, with a
# neighbour's in the same batch. Test files keep theirs in a namespace of their own.
