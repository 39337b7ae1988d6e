// The documents state the bounds that src/common/limits.h keeps: the public
// header's comment, the README and the manual. The expected texts are made
// from the constants, so a changed constant fails here until the documents
// say it.
