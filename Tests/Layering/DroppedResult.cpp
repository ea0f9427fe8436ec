// Never built: the Layering.DroppedResult tests compile it with unused results as errors. With VM_DROP set,
// the outcome of one call is dropped, which must be refused; without it every outcome is used, which must
// compile, so a refusal cannot come from anything else in the file.
#include "FolderIcons/FolderBackend.h"
#include "Update/UpdateCheck.h"

bool probe(FolderIcons::FolderBackend& backend, const Update::UpdateCheck::Response& response) {
#if VM_DROP == 1
    backend.removeIcon("/nowhere");  // Result<void, E>
#else
    (void)backend.removeIcon("/nowhere");
#endif
#if VM_DROP == 2
    Update::UpdateCheck::judge(response, "1.0");  // Result<T, E>
    return true;
#else
    return Update::UpdateCheck::judge(response, "1.0").ok();
#endif
}
