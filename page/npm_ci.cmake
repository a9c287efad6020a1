# Installs the page's npm packages (`npm ci` in the page folder) unless they were installed after
# the last change of package.json and package-lock.json: the stamp in node_modules tells when. So a
# build folder new to an installed node_modules (a second one of the same checkout, say) neither
# fetches them again nor empties node_modules under another folder's build.
#   cmake -DNPM=<npm> -DPAGE_DIR=<page folder> -DSTAMP=<node_modules/stamp> -P npm_ci.cmake
if(EXISTS "${STAMP}" AND "${STAMP}" IS_NEWER_THAN "${PAGE_DIR}/package-lock.json"
   AND "${STAMP}" IS_NEWER_THAN "${PAGE_DIR}/package.json")
  return()
endif()
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
                WORKING_DIRECTORY "${PAGE_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${PAGE_DIR}")
endif()
file(TOUCH "${STAMP}")
