"""Reads one object back from an S3 endpoint with botocore (a client independent of the
program) and prints the SHA-256 of its bytes. Arguments: port bucket key access secret."""
import hashlib
import sys

import botocore.session
from botocore.config import Config

port, bucket, key, access, secret = sys.argv[1:6]
client = botocore.session.get_session().create_client(
    "s3", endpoint_url="http://127.0.0.1:%s" % port, region_name="us-east-1",
    aws_access_key_id=access, aws_secret_access_key=secret,
    config=Config(s3={"addressing_style": "path"}))
body = client.get_object(Bucket=bucket, Key=key)["Body"].read()
print(hashlib.sha256(body).hexdigest())
