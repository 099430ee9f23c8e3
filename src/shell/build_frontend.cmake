# Builds the front end into OUT_DIR (cmake -P, from the front end's folder).
if(NOT EXISTS node_modules/.bin/vite)
  message(FATAL_ERROR "frontend/node_modules is missing: run scripts/bootstrap (npm ci) first")
endif()
execute_process(COMMAND npm run build --silent -- --outDir ${OUT_DIR} --emptyOutDir --logLevel warn
                RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "the front-end build failed")
endif()
