// The main of the test programs that link the file layer: the services go
// in first, as in the program; a case that takes them out has them put back
// after it (support/teststate.h).
#include <gtest/gtest.h>

#include "kel/app/services.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    installKelServices();
    return RUN_ALL_TESTS();
}
